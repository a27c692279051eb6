#pragma once
// A small tmpfs over a folder while it lives: a disk that fills up.

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "TestSupport.hpp"

namespace vitrine::testing {

// Needs the right to mount (root); mounted() tells.
class SmallDisk {
public:
    // `inodes`: how many files it holds at most; 0 leaves tmpfs's own limit.
    SmallDisk(const std::filesystem::path& folder, std::size_t bytes, std::size_t inodes = 0) : folder_(folder) {
        std::filesystem::create_directories(folder);
        std::string options = "size=" + std::to_string(bytes);
        if (inodes) options += ",nr_inodes=" + std::to_string(inodes);
        mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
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
    // Takes every free byte and, with empty files, every free inode.
    void fillCompletely() {
        fillLeaving(0);
        for (int n = 0;; ++n) {
            std::FILE* file = std::fopen((folder_ / ("filler-" + std::to_string(n))).c_str(), "w");
            if (!file) break;
            std::fclose(file);
            ++emptyFiles_;
        }
    }
    void empty() {
        std::filesystem::remove(folder_ / "filler");
        for (int n = 0; n < emptyFiles_; ++n) std::filesystem::remove(folder_ / ("filler-" + std::to_string(n)));
        emptyFiles_ = 0;
    }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    int emptyFiles_ = 0;
};

}  // namespace vitrine::testing
