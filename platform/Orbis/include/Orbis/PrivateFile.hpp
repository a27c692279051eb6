#pragma once
// Reading files that hold secrets (keys, issuers, service key texts).

#include <filesystem>
#include <string>

namespace orbis {

// The contents of a regular file that belongs to this user and that nobody
// else may read or write. Links are not followed; the checks apply to the
// very descriptor that is read. Throws std::runtime_error saying why not.
std::string readPrivateFile(const std::filesystem::path& file);

}  // namespace orbis
