/*
 * Loads a file holding private data, refusing it unless it is a regular file owned by the
 * effective user with no permission bits for group or others. The property list reader builds on
 * the raw reader, so both apply the same checks. Failed checks, system calls and parses end in a
 * std::runtime_error naming the file.
 */
#include "Orbis/PrivateFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "BedrockValue/TextFormats.hpp"

namespace orbis {

std::string readPrivateFile(const std::filesystem::path& file) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Cannot open " + file.string() + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // fstat looks at the open descriptor, so the checks apply to the very file read below, even if
    // the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw std::runtime_error("Cannot read " + file.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw std::runtime_error(file.string() + " is not a regular file");
    if (info.st_uid != ::geteuid()) throw std::runtime_error(file.string() + " does not belong to this user");
    // Mode 0600 passes; 0640 leaves 040 after the mask and is refused.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error(file.string() + " must be readable by its owner only");

    std::string contents;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw std::runtime_error("Cannot read " + file.string() + ": " + std::strerror(errno));
        if (count == 0) break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

bedrock::Dictionary readPrivatePropertyList(const std::filesystem::path& file) {
    std::string contents = readPrivateFile(file);
    bedrock::Value root;
    try {
        root = bedrock::plist::parse(contents);
    } catch (const std::exception&) {
        throw std::runtime_error(file.string() + " is not a property list");
    }
    bedrock::Dictionary* dictionary = root.asDictionary();
    if (!dictionary) throw std::runtime_error(file.string() + " is not a dictionary");
    // The dictionary lives inside the local root, so it is moved out before root goes away.
    return std::move(*dictionary);
}

}  // namespace orbis
