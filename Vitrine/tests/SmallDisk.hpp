#pragma once
// A small tmpfs over a folder while it lives: a disk that fills up.

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <string>

#include "TestSupport.hpp"

namespace vitrine::testing {

// Needs the right to mount (root); mounted() tells.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& folder, std::size_t bytes) : folder_(folder) {
        std::filesystem::create_directories(folder);
        mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Takes all but `left` bytes of the free space with one file.
    void fillLeaving(std::size_t left) {
        struct statvfs disk {};
        statvfs(folder_.c_str(), &disk);
        std::size_t free = static_cast<std::size_t>(disk.f_bavail) * disk.f_frsize;
        writeFile(folder_ / "filler", std::string(free > left ? free - left : 0, 'f'));
    }
    void empty() { std::filesystem::remove(folder_ / "filler"); }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace vitrine::testing
