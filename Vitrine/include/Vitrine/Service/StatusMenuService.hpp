#pragma once
// The device work behind the status menu's actions: unenrolment or reset,
// the check of an entered staff PIN, the log export, leaving single-app mode
// and the snapshot lock. The menu asks and shows the outcome; this does the
// work and logs its failures. Main thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vitrine {

class StaffPIN;

// The texts of an alert the menu shows for an outcome.
struct StatusMenuNotice {
    std::string title;
    std::string message;
};

class StatusMenuService {
public:
    StatusMenuService() = delete;

    // Unenrols the device through the store-demo daemon, erasing the demo
    // content when asked (a device not enrolled is reset).
    static void unenroll(bool erasingDeviceContent);

    // Checks an entered PIN, counting wrong entries (StaffPINAttempts):
    // nothing when it is accepted, else why it was refused.
    static std::optional<StatusMenuNotice> checkStaffPIN(const StaffPIN& pin, const std::string& entered);

    // Writes the log export into the temporary directory and leaves a copy in
    // the outbox (LogExport.hpp); answers the archive, nothing when the
    // export failed.
    static std::optional<std::filesystem::path> exportLog();

    // Ends the single-app mode session and, once it ended, suspends the
    // application; `concluded` gets what to tell, on any thread.
    static void exitSingleAppMode(std::function<void(StatusMenuNotice)> concluded);

    // Unlocks the demo content when it is locked, else locks it: answers
    // whether that succeeded, nothing without the daemon.
    static std::optional<bool> toggleSnapshotLock();
};

}  // namespace vitrine
