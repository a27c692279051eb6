#pragma once
// Writing zip archives of files and folders.
//
// A listed folder is stored with its contents, recursively, under the
// folder's own name ("logs/", "logs/a.csv", "logs/sub/b.csv"); a listed file
// under its file name. Symbolic links to files are stored as the file they
// point to; links to folders are not followed. The archive itself is never
// stored, also when it is written inside a listed folder.
//
// The archive is written to a temporary file next to it and renamed into
// place when complete: on failure nothing is left at the archive's path (an
// earlier file there is kept unchanged).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bedrock/ZipError.hpp"

namespace bedrock {

class Zip {
public:
    // Deflate levels, except noCompression (stored as is).
    enum class Compression { noCompression = 0, bestSpeed = 1, defaultCompression = 2, bestCompression = 3 };

    // Receives the fraction written, from 0 to 1, on the calling thread; the
    // last call reports 1.
    using Progress = std::function<void(double)>;

    // Writes one archive of the listed items at zipFilePath, replacing any
    // file there. With a non-empty password every file is encrypted with
    // AES-256. Throws ZipError: fileNotFound when an item does not exist,
    // zipFailed when the archive cannot be written or there is nothing to store.
    static void zipFiles(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& zipFilePath,
                         const std::optional<std::string>& password = std::nullopt,
                         Compression compression = Compression::defaultCompression, const Progress& progress = {});
};

}  // namespace bedrock
