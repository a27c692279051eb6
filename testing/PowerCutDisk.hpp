#pragma once
// An ext4 file system on a loop device over a folder, and what a power cut
// would leave of it: the image copied as the device holds it, with nothing of
// the file system's own caches synced.

#include <filesystem>
#include <memory>
#include <string>

namespace vitrine::testing {

// Needs the right to make loop devices and mount (root) and mkfs.ext4;
// unavailable() says why a disk could not be made.
class PowerCutDisk {
public:
    // A fresh ext4 (defaults) of `bytes` mounted over `folder` while it lives.
    explicit PowerCutDisk(const std::filesystem::path& folder, std::size_t bytes = 64u << 20);
    ~PowerCutDisk();
    PowerCutDisk(const PowerCutDisk&) = delete;
    PowerCutDisk& operator=(const PowerCutDisk&) = delete;

    // Empty when the disk is mounted.
    const std::string& unavailable() const { return unavailable_; }
    const std::filesystem::path& folder() const { return folder_; }

    // The disk as a power cut now leaves it, mounted over `folder` (the
    // journal replayed as at a start). Nothing is synced first: what the
    // program did not sync is not there, as after a cut.
    std::unique_ptr<PowerCutDisk> afterPowerCut(const std::filesystem::path& folder) const;

    // Syncs this disk (what a clean shutdown would do), for a test's own setup.
    void sync() const;

private:
    PowerCutDisk(const std::filesystem::path& folder, const std::filesystem::path& image, bool format);
    void attach(bool format);

    std::filesystem::path folder_;
    std::filesystem::path imageFolder_;
    std::filesystem::path image_;
    std::string unavailable_;
    int loop_ = -1;
    bool mounted_ = false;
};

}  // namespace vitrine::testing
