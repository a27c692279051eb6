/*
 * Makes an image file, attaches it to a loop device and mounts it over a folder; a copy of the
 * image taken while it is mounted stands for the disk after a power cut. Both constructors end in
 * attach, which formats only a new image and records in unavailable_ the first step that failed
 * instead of throwing. Each object owns its image folder, loop descriptor and mount, and the
 * destructor undoes them in the reverse order.
 */
#include "PowerCutDisk.hpp"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vitrine::testing {
namespace {

fs::path freshImageFolder() {
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "vitrine-disk-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Reads errno, so it must run before another call can change it.
std::string lastError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Reads the image file as the loop device wrote it (its page cache is the
// device's, not the mounted file system's) into a new sparse file.
void copyImage(const fs::path& from, const fs::path& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0) throw std::runtime_error("cannot copy the disk image");
    const off_t size = lseek(in, 0, SEEK_END);
    std::string buffer(1 << 16, '\0');
    const std::string zeros(buffer.size(), '\0');
    for (off_t at = 0; at < size;) {
        const ssize_t count = pread(in, buffer.data(), buffer.size(), at);
        if (count <= 0) break;
        // Blocks of zeros are skipped and stay holes, which read back as zeros; the copy takes
        // only the space that the data needs.
        if (std::memcmp(buffer.data(), zeros.data(), static_cast<std::size_t>(count)) != 0 &&
            pwrite(out, buffer.data(), static_cast<std::size_t>(count), at) != count)
            throw std::runtime_error("cannot copy the disk image");
        at += count;
    }
    // Sets the full length, which skipped zeros at the end of the image would otherwise leave
    // short.
    if (ftruncate(out, size) != 0) throw std::runtime_error("cannot copy the disk image");
    close(in);
    close(out);
}

}  // namespace

PowerCutDisk::PowerCutDisk(const fs::path& folder, std::size_t bytes) : folder_(folder) {
    imageFolder_ = freshImageFolder();
    image_ = imageFolder_ / "disk.img";
    {
        const int file = open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0 || ftruncate(file, static_cast<off_t>(bytes)) != 0) {
            // The message is made before close, which may set errno itself.
            unavailable_ = lastError("cannot make the disk image");
            if (file >= 0) close(file);
            return;
        }
        close(file);
    }
    attach(true);
}

// Takes over the folder that holds the image: the destructor removes it with all that is in it.
PowerCutDisk::PowerCutDisk(const fs::path& folder, const fs::path& image, bool format)
    : folder_(folder), imageFolder_(image.parent_path()), image_(image) {
    attach(format);
}

void PowerCutDisk::attach(bool format) {
    if (format) {
        const std::string command = "mkfs.ext4 -q -F '" + image_.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            unavailable_ = "mkfs.ext4 cannot make a file system (is e2fsprogs installed?)";
            return;
        }
    }
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        unavailable_ = lastError("no loop device can be made (/dev/loop-control)");
        return;
    }
    const int backing = open(image_.c_str(), O_RDWR | O_CLOEXEC);
    std::string device;
    // Another test may take the free device between asking and attaching.
    for (int attempt = 0; attempt < 20 && loop_ < 0; ++attempt) {
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0 || backing < 0) break;
        device = "/dev/loop" + std::to_string(number);
        loop_ = open(device.c_str(), O_RDWR | O_CLOEXEC);
        // EBUSY means that the device was taken in between, so the next free number is asked for,
        // up to 20 times; another error from attaching ends the loop.
        if (loop_ >= 0 && ioctl(loop_, LOOP_SET_FD, backing) != 0) {
            const int error = errno;
            close(loop_);
            loop_ = -1;
            errno = error;
            if (error != EBUSY) break;
        }
    }
    // Kept across the two closes, so that the message names the cause of the failed attach.
    const int error = errno;
    close(control);
    // An attached loop device holds its own reference to the image, so this descriptor is no
    // longer needed.
    if (backing >= 0) close(backing);
    if (loop_ < 0) {
        errno = error;
        unavailable_ = lastError("cannot attach a loop device");
        return;
    }
    // Detached by the kernel once unmounted and closed.
    loop_info64 info{};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    ioctl(loop_, LOOP_SET_STATUS64, &info);
    fs::create_directories(folder_);
    // After a failed mount loop_ stays open, and the destructor detaches it.
    if (mount(device.c_str(), folder_.c_str(), "ext4", 0, "") != 0) {
        unavailable_ = lastError(("cannot mount " + device).c_str());
        return;
    }
    mounted_ = true;
}

PowerCutDisk::~PowerCutDisk() {
    // A file still open in the folder makes the plain unmount fail; the lazy one then takes the
    // folder out of view at once and finishes when the last user is gone.
    if (mounted_ && umount2(folder_.c_str(), 0) != 0) umount2(folder_.c_str(), MNT_DETACH);
    if (loop_ >= 0) {
        ioctl(loop_, LOOP_CLR_FD, 0);
        close(loop_);
    }
    std::error_code ignored;
    fs::remove_all(imageFolder_, ignored);
}

std::unique_ptr<PowerCutDisk> PowerCutDisk::afterPowerCut(const fs::path& folder) const {
    const fs::path copyFolder = freshImageFolder();
    // The source stays mounted and unsynced during the copy; syncing first would save just the
    // data that a cut should lose.
    copyImage(image_, copyFolder / "disk.img");
    // The constructor is private, out of reach of make_unique. Passing false keeps the copied file
    // system from being formatted.
    return std::unique_ptr<PowerCutDisk>(new PowerCutDisk(folder, copyFolder / "disk.img", false));
}

void PowerCutDisk::sync() const {
    // syncfs takes any descriptor on the file system, so the mounted folder itself will do.
    const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        syncfs(folder);
        close(folder);
    }
}

}  // namespace vitrine::testing
