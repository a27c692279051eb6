#pragma once
// The device work behind the status menu's actions: unenrolment or reset,
// the check of an entered staff PIN, the log export, leaving single-app mode
// and the snapshot lock. The menu asks and shows the outcome; this does the
// work and logs its failures. Main thread only; the PIN check and the log
// export run on queues of their own.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Vitrine/Utilities/LogExport.hpp"
#include "Vitrine/Utilities/StaffPIN.hpp"

namespace vitrine {

// The texts of an alert the menu shows for an outcome.
struct StatusMenuNotice {
    std::string title;
    std::string message;
};

// How a log export ended: the archive in the outbox, or why it failed
// (a text staff can read).
struct LogExportResult {
    std::optional<std::filesystem::path> archive;
    std::string failure;
};

class StatusMenuService {
public:
    StatusMenuService() = delete;

    // Unenrols the device through the store-demo daemon, erasing the demo
    // content when asked (a device not enrolled is reset).
    static void unenroll(bool erasingDeviceContent);

    // Checks an entered PIN, counting wrong entries (StaffPINAttempts), on a
    // queue of its own: the hash, the count's write and the log's flush of a
    // refusal never hold up the main thread. Checks run one at a time, in
    // the order asked. `checked` gets nothing when the PIN was accepted, else
    // why it was refused; on the main queue.
    static void checkStaffPIN(StaffPIN pin, std::string entered,
                              std::function<void(std::optional<StatusMenuNotice>)> checked);

    // Starts the log export on a queue of its own, so that the main thread
    // goes on: writes it into the temporary directory, moves the archive
    // into the outbox and removes the rest (LogExport.hpp), also when it
    // fails. `progress` hears how far it got, then `done` gets the archive
    // in the outbox, or why it failed, in a text staff can read
    // (the failure is logged); both on the main queue. While an export
    // runs, another is not started: answers false, and neither is called
    // for it. Its record (LogExportRecord) says it runs from before its
    // work starts, then placed (as soon as the archive has its name) or
    // failed: its end is kept until a menu showed it.
    static bool startLogExport(std::function<void(const LogExport::Progress&)> progress,
                               std::function<void(LogExportResult)> done);
    // Whether this process's export runs. Any thread.
    static bool logExportRunning();
    // Waits at most `bound` for the export that runs, if any, to end its
    // work (its archive in the outbox or its failure, its files removed);
    // answers whether none runs any more. Any thread: the process's end
    // waits here, holding the main thread.
    static bool waitForLogExport(std::chrono::milliseconds bound);
    // The end of the last export that no menu showed yet, in this process
    // or one before (the record, settled at start by
    // LogExport::removeAbandoned: one the process's end cut short reads as
    // a failure that says so). Else nothing. Main thread.
    static std::optional<LogExportResult> unseenLogExportEnd();
    // A menu showed that end: it is forgotten. Main thread.
    static void logExportEndShown();
    // For tests: runs on the export's queue before each export starts.
    static void setLogExportWillStart(std::function<void()> hook);
    // For tests: where an export is, on its queue: the archive just named
    // in the outbox (placed), its record saying so (recorded), its arrival
    // noted (noted), just before its folder is removed.
    enum class LogExportStep { placed, recorded, noted };
    static void setLogExportStep(std::function<void(LogExportStep)> hook);

    // Ends the single-app mode session and, once it ended, suspends the
    // application; `concluded` gets what to tell, on any thread.
    static void exitSingleAppMode(std::function<void(StatusMenuNotice)> concluded);

    // Unlocks the demo content when it is locked, else locks it: answers
    // whether that succeeded, nothing without the daemon.
    static std::optional<bool> toggleSnapshotLock();
};

}  // namespace vitrine
