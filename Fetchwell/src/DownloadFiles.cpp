/*
 * Places downloaded content in files below the temporary directory. A finished download is renamed
 * into a new folder of its own, under the response's suggested name if that is a plain file name;
 * bytes in memory go to a new file with a UUID name. A failed move is logged and answers the
 * original file, while a failed write removes its partial file and throws.
 */
#include "Fetchwell/DownloadFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Fetchwell/HTTPRequestableDebugAdditions.hpp"
#include "Fetchwell/Logger.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UUID.hpp"

namespace fetchwell {

std::filesystem::path makeTemporaryDirectory() {
    std::filesystem::path parent = orbis::paths::temporary();
    std::filesystem::create_directories(parent);
    std::filesystem::path folder = parent / ("Fetchwell-" + orbis::makeUUIDString());
    // mkdir gives the folder its owner-only mode as it is made and fails if the name exists, where
    // create_directories would accept an existing folder.
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw std::filesystem::filesystem_error("cannot create the download folder", folder,
                                                std::error_code(errno, std::generic_category()));
    return folder;
}

namespace detail {

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Read as unsigned, since with a signed char the UTF-8 bytes from 0x80 up would be negative
    // and be refused as control characters.
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string downloadFileName(const std::optional<std::string>& suggested, const std::filesystem::path& temporaryFile) {
    if (suggested && isPlainFileName(*suggested)) return *suggested;
    return temporaryFile.filename().string();
}

orbis::URL moveDownloadedFile(const orbis::URL& temporaryFile, const orbis::URLResponsePtr& response) {
    try {
        std::filesystem::path source = temporaryFile.filePath();
        std::optional<std::string> suggested = response ? response->suggestedFilename() : std::nullopt;
        // A folder for each download lets two files with the same suggested name exist side by
        // side.
        std::filesystem::path destination = makeTemporaryDirectory() / downloadFileName(suggested, source);
        // A rename cannot cross file systems; it then throws, and the catch below answers the file
        // where it still lies.
        std::filesystem::rename(source, destination);
        return orbis::URL::fileURL(destination);
    } catch (const std::exception& error) {
        logger().error(std::string("Failure to create tempDirectory going back to default tempFile: ") + error.what());
        return temporaryFile;
    }
}

orbis::URL writeTemporaryFile(const bedrock::Data& data) {
    std::filesystem::path path = orbis::paths::temporary() / (orbis::makeUUIDString() + ".tmp");
    // O_EXCL makes the open fail if the path exists, so no other file is overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    // The error code is passed by value because close and unlink may change errno before the
    // throw.
    auto fail = [&](int code) {
        ::close(fd);
        ::unlink(path.c_str());
        throw std::system_error(code, std::generic_category(), "cannot write " + path.string());
    };
    const std::uint8_t* next = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts at
        // the fifth byte with 6 left.
        ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    // Some write errors are reported first by close, so its result decides too whether the file is
    // complete.
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(path.c_str());
        throw std::system_error(code, std::generic_category(), "cannot write " + path.string());
    }
    return orbis::URL::fileURL(path);
}

}  // namespace detail

}  // namespace fetchwell
