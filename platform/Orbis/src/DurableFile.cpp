/*
 * Replaces and renames files so that a crash leaves a name leading either to its old content or to
 * the complete new one. Data is flushed before the rename that publishes it, and the folder after,
 * since a rename is a change to the folder. Writers keep their temporary file locked, which is how
 * the clean-up tells a living writer's file from an abandoned one. Failures travel through errno,
 * so it is read before another call can overwrite it.
 */
#include "Orbis/DurableFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace orbis {
namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";

std::error_code lastError() {
    return {errno, std::generic_category()};
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        // A write of zero bytes sets no errno, so one is supplied here; otherwise the caller would
        // report a stale error.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

// Loops because pread may return fewer bytes than asked. A result shorter than `count` means end
// of file or a read error: 10 bytes asked at offset 95 of a 100-byte file give 5, then 0, and so a
// 5-byte string.
std::string readAt(int fd, std::size_t count, off_t at) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

namespace {

// A new temporary file beside `file`, locked, that is still under its name
// once locked (another writer's clean-up may remove it in between).
int createTemporary(const fs::path& file, std::string& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        path = file.string() + std::string(kTemporaryInfix) + "XXXXXX";
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat opened {
        }, named{};
        const bool locked = ::flock(fd, LOCK_EX) == 0;
        const bool inPlace = ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                             opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
        if (locked && inPlace) return fd;
        // Removed only while the name still leads to the file opened here; otherwise it may by now
        // belong to another writer.
        if (inPlace) ::unlink(path.c_str());
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

std::error_code syncFolderAt(int folder) {
    return ::fsync(folder) == 0 ? std::error_code() : lastError();
}

}  // namespace

std::error_code syncFolder(const fs::path& folder) {
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return lastError();
    const std::error_code error = syncFolderAt(descriptor);
    ::close(descriptor);
    return error;
}

std::error_code writeFileDurably(const fs::path& file, std::string_view bytes, mode_t mode) {
    std::string temporary;
    const int fd = createTemporary(file, temporary);
    if (fd < 0) return lastError();
    std::error_code error;
    // mkostemp makes the file accessible to its owner only; fchmod then sets the exact mode,
    // unaffected by the umask. The flush must precede the rename, or a crash could leave the final
    // name on incomplete data.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) error = lastError();
    // Renamed while still locked, so no clean-up takes it away first.
    if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) error = lastError();
    if (error) ::unlink(temporary.c_str());
    ::close(fd);
    if (error) return error;
    // An error from here comes after the rename: the new content is already in place, and only its
    // survival of a crash is uncertain.
    return syncFolder(file.parent_path());
}

std::error_code renameDurably(const fs::path& from, const fs::path& to) {
    const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return lastError();
    std::error_code error;
    if (::fsync(fd) != 0) error = lastError();
    ::close(fd);
    if (!error && ::rename(from.c_str(), to.c_str()) != 0) error = lastError();
    if (error) return error;
    error = syncFolder(to.parent_path());
    // A move between folders changes both, so the old one is flushed too, or the former name could
    // reappear after a crash.
    if (!error && from.parent_path() != to.parent_path()) error = syncFolder(from.parent_path());
    return error;
}

std::error_code renameDurablyAt(int folder, int file, const std::string& from, const std::string& to) {
    if (::fsync(file) != 0) return lastError();
    if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) return lastError();
    return syncFolderAt(folder);
}

void removeAbandonedTemporaries(const fs::path& file) {
    const std::string prefix = file.filename().string() + std::string(kTemporaryInfix);
    std::error_code error;
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error)) {
        if (!it->path().filename().string().starts_with(prefix)) continue;
        // Never waits on what is not a plain file; a link there is no writer's.
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ELOOP) ::unlink(it->path().c_str());
            continue;
        }
        // A living writer holds its own locked until the rename.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
        ::close(fd);
    }
}

}  // namespace orbis
