#pragma once
// Where downloads land on disk: a new folder of their own per download, and
// the files of canned downloads.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"
#include "Orbis/URL.hpp"
#include "Orbis/URLResponse.hpp"

namespace fetchwell {

// Makes a new folder "Fetchwell-<UUID>" (mode 0700) in the process's
// temporary folder and answers its path; throws std::filesystem::filesystem_error.
std::filesystem::path makeTemporaryDirectory();

namespace detail {

// Whether a server-suggested name can be used as it stands for a file in a
// folder of ours: not empty, not "." or "..", no "/", NUL or control character.
bool isPlainFileName(std::string_view name);

// The name a downloaded file keeps: the suggested name when it is plain,
// else the name of the session's temporary file.
std::string downloadFileName(const std::optional<std::string>& suggested, const std::filesystem::path& temporaryFile);

// Moves the session's temporary file into a new folder of its own, under
// the name above, and answers the new location. When that fails, logs it
// and answers the session's file.
orbis::URL moveDownloadedFile(const orbis::URL& temporaryFile, const orbis::URLResponsePtr& response);

// Writes a canned download's bytes to a new file "<UUID>.tmp" in the
// temporary folder, created exclusively with mode 0600; answers its URL.
// Throws std::system_error, leaving no partial file behind.
orbis::URL writeTemporaryFile(const bedrock::Data& data);

}  // namespace detail

}  // namespace fetchwell
