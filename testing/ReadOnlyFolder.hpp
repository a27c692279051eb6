#pragma once
// A folder seen read-only while it lives: a read-only bind mount over it.
// Names in it can no longer be made, renamed or removed, even by root, while
// files opened before stay writable, as a folder without write permission
// is for a service's own user.

#include <sys/mount.h>

#include <filesystem>

namespace vitrine::testing {

// Needs the right to mount (root); active() tells.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
        active_ = mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (active_ && mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) end();
    }
    ~ReadOnlyFolder() { end(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool active() const { return active_; }
    // The folder can be written again.
    void end() {
        if (active_) umount2(folder_.c_str(), MNT_DETACH);
        active_ = false;
    }

private:
    std::filesystem::path folder_;
    bool active_ = false;
};

}  // namespace vitrine::testing
