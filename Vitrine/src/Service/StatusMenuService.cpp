/*
 * Carries out the actions behind a status menu: unenrolling, checking the staff PIN, exporting the
 * log, leaving Single App Mode and toggling the snapshot lock. PIN checks and exports work on
 * their own queues and answer on the main queue. An export is tracked twice: a mutex-guarded flag
 * says whether this process is running one, and a record on disk says how the last one went, so
 * that its end can still be shown later. startLogExport sets the flag, the worker writes the
 * records and clears the flag, unseenLogExportEnd reads the outcome and logExportEndShown discards
 * it.
 */
#include "Vitrine/Service/StatusMenuService.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "Exhibra/EXBManagedDevice.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Paths.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Shell/Services.hpp"
#include "Vitrine/Utilities/Localized.hpp"
#include "Vitrine/Utilities/LogExport.hpp"
#include "Vitrine/Utilities/StaffPIN.hpp"
#include "VitrineCore/ManagedDevice.hpp"

namespace vitrine {

void StatusMenuService::unenroll(bool erasingDeviceContent) {
    auto exhibd = vitrinecore::ManagedDevice::exhibd();
    // The caller gets no result from either failure; only the log tells of it.
    if (!exhibd) {
        logger().error("Unable to load sharedInstance of exhibd");
        return;
    }
    if (!exhibd->unenroll(erasingDeviceContent))
        logger().error("Erorr unenroling device", bedrock::Dictionary{{"eraseContnet", erasingDeviceContent}});
}

void StatusMenuService::checkStaffPIN(StaffPIN pin, std::string entered,
                                      std::function<void(std::optional<StatusMenuNotice>)> checked) {
    // One queue for every check, so that the count of wrong entries is
    // counted once for each.
    static orbis::DispatchQueue& queue = *new orbis::DispatchQueue("com.kelda.vzr.vitrine.staffpin");
    // The PIN and the entry are moved into the block, since the caller's arguments are gone by the
    // time it runs.
    queue.async([pin = std::move(pin), entered = std::move(entered), checked = std::move(checked)] {
        const StaffPINAttempts::Outcome outcome = StaffPINAttempts().attempt(pin, entered);
        orbis::DispatchQueue::main().async([outcome, checked] {
            // Stays empty when the PIN is accepted, so an empty notice means success to the
            // callback.
            std::optional<StatusMenuNotice> refusal;
            switch (outcome) {
                case StaffPINAttempts::Outcome::accepted:
                    break;
                case StaffPINAttempts::Outcome::refused:
                    refusal = StatusMenuNotice{localized("Incorrect PIN."), localized("Please try again.")};
                    break;
                case StaffPINAttempts::Outcome::locked:
                    refusal =
                        StatusMenuNotice{localized("Too Many Incorrect PINs."), localized("Please try again later.")};
                    break;
                case StaffPINAttempts::Outcome::unavailable:
                    refusal =
                        StatusMenuNotice{localized("The PIN Cannot Be Checked."),
                                         localized("The device's storage is full. Free some space and try again.")};
                    break;
            }
            if (checked) checked(std::move(refusal));
        });
    });
}

namespace {

// Whether this process's export runs. What it came to is the record on the
// disk; one the disk could not take is held here instead, for the menus of
// this process.
struct ExportState {
    // Guards every other member here. Waiters on ended hold it too, which is why running changes
    // only under it.
    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
    std::optional<LogExportRecord> unwritten;
    std::filesystem::path unwrittenUnder;  // the data root it was for
};

ExportState& exportState() {
    // Never destroyed, because the export's queue may still use the mutex and the condition while
    // the process exits.
    static ExportState& state = *new ExportState;
    return state;
}

void record(const LogExportRecord& record) {
    // The disk is written before the mutex is taken, so a slow write doesn't block callers asking
    // whether an export runs.
    const bool written = LogExport::writeRecord(record);
    std::lock_guard lock(exportState().mutex);
    // Whatever was held is older than this record, so it goes even when the write succeeded;
    // otherwise unseenLogExportEnd would prefer the stale one to the disk.
    exportState().unwritten.reset();
    if (written) return;
    exportState().unwritten = record;
    exportState().unwrittenUnder = orbis::paths::dataRoot();
}

std::function<void()>& logExportWillStart() {
    static std::function<void()> hook;
    return hook;
}

std::function<void(StatusMenuService::LogExportStep)>& logExportStep() {
    static std::function<void(StatusMenuService::LogExportStep)> hook;
    return hook;
}

// The export failed: its record says why.
LogExportResult failure(std::string message) {
    // Recorded before the result is returned, so the failure can be shown later even if the
    // caller's callback shows nothing.
    record({LogExportRecord::State::failed, {}, message});
    return {std::nullopt, std::move(message)};
}

// Writes the export, moves its archive into the outbox and removes its
// folder, whatever happened; its record follows.
LogExportResult exportIntoOutbox(const std::filesystem::path& temporary, bedrock::Date now,
                                 const std::string& deviceInfo,
                                 const std::function<void(const LogExport::Progress&)>& report,
                                 const std::function<void(StatusMenuService::LogExportStep)>& step) {
    using Step = StatusMenuService::LogExportStep;
    // Declared outside the try because delivery needs the archive and the cleanup needs the
    // folder.
    LogExportFiles files;
    try {
        files = LogExport::run(temporary, now, deviceInfo, report);
    } catch (const LogExportRefused& refusal) {
        logger().error(refusal, "Refused to export the log.");
        // A refusal's own text is shown as it is, while other exceptions get a localized sentence
        // in front.
        return failure(refusal.what());
    } catch (const std::exception& error) {
        logger().error(error, "Failed to zip log files.");
        return failure(localized("The log could not be exported:") + " " + error.what());
    }
    // Run on the spot as a lambda so that a failed delivery becomes a result rather than leaving
    // the function, and the folder is still removed below.
    auto result = [&] {
        try {
            const auto placed = [&](const std::filesystem::path& archive) {
                if (step) step(Step::placed);
                // Written from inside the delivery, with the path the delivery hands over rather
                // than the one startLogExport worked out beforehand. Should the delivery throw
                // after this, failure() replaces the record with a failed one.
                record({LogExportRecord::State::placed, archive, {}});
                if (step) step(Step::recorded);
            };
            return LogExportResult{LogExport::deliverToOutbox(files.archive, placed), {}};
        } catch (const LogExportRefused& refusal) {
            logger().error(refusal, "Refused to export the log.");
            return failure(refusal.what());
        } catch (const std::exception& error) {
            logger().error(error, "Unable to place the log export in the outbox.");
            return failure(localized("The archive could not be placed in the outbox:") + " " + error.what());
        }
    }();
    if (step && result.archive) step(Step::noted);
    // The error_code overload doesn't throw on file system errors, so a folder that can't be
    // removed leaves the result as it was.
    std::error_code ignored;
    std::filesystem::remove_all(files.folder, ignored);
    return result;
}

}  // namespace

bool StatusMenuService::startLogExport(std::function<void(const LogExport::Progress&)> progress,
                                       std::function<void(LogExportResult)> done) {
    {
        std::lock_guard lock(exportState().mutex);
        // Test and set happen under one lock, so of two simultaneous starts only one goes on; the
        // other gets false and neither of its callbacks is called.
        if (exportState().running) return false;
        exportState().running = true;
    }
    // The device facts are read here; the log is written and zipped there.
    const std::string deviceInfo = LogExport::deviceInfoText();
    // Taken once, so the archive name in the running record and the export itself use the same
    // moment.
    const bedrock::Date now = orbis::Clock::current().now();
    const std::filesystem::path temporary = orbis::paths::temporary();
    const std::filesystem::path archive =
        orbis::paths::dataRoot() / "Exports" / ("Vitrine-LogExport-" + LogExport::stamp(now) + ".zip");
    // The hooks are copied here, so changing them later doesn't affect an export already started.
    const std::function<void()> willStart = logExportWillStart();
    const std::function<void(LogExportStep)> step = logExportStep();
    orbis::DispatchQueue("com.kelda.vzr.vitrine.logexport")
        .async([deviceInfo, now, temporary, archive, willStart, step, progress = std::move(progress),
                done = std::move(done)] {
            // On the disk before any work: an end from here on is known.
            record({LogExportRecord::State::running, archive, {}});
            if (willStart) willStart();
            // One report at a time waits on the main queue, and shows the latest.
            struct Reports {
                std::mutex mutex;
                LogExport::Progress latest;
                bool posted = false;
            };
            // Shared, because a block posted to the main queue can outlive the worker's block that
            // created it.
            const auto reports = std::make_shared<Reports>();
            const auto report = [&](const LogExport::Progress& reached) {
                if (!progress) return;
                std::lock_guard lock(reports->mutex);
                reports->latest = reached;
                // Only the first report since the last delivery posts a block. If 10, 20 and 30
                // percent arrive before the main queue gets to it, progress is called once, with
                // 30.
                if (std::exchange(reports->posted, true)) return;
                orbis::DispatchQueue::main().async([reports, progress] {
                    LogExport::Progress latest;
                    {
                        std::lock_guard lock(reports->mutex);
                        latest = reports->latest;
                        // Cleared under the same lock that reads latest: a report coming after
                        // this posts a new block, and one coming before it is already in the copy.
                        reports->posted = false;
                    }
                    // Called without the lock, so a slow callback doesn't hold up the worker's
                    // next report.
                    progress(latest);
                });
            };
            auto result = exportIntoOutbox(temporary, now, deviceInfo, report, step);
            {
                std::lock_guard lock(exportState().mutex);
                // Cleared only after exportIntoOutbox has written the final record, so whoever
                // sees the flag down finds the outcome and not the running record.
                exportState().running = false;
                exportState().ended.notify_all();
            }
            // Queued after the flag is cleared, so logExportRunning() can already be false while
            // done has yet to be called.
            orbis::DispatchQueue::main().async([done, result = std::move(result)] {
                if (done) done(result);
            });
        });
    return true;
}

bool StatusMenuService::logExportRunning() {
    std::lock_guard lock(exportState().mutex);
    return exportState().running;
}

bool StatusMenuService::waitForLogExport(std::chrono::milliseconds bound) {
    std::unique_lock lock(exportState().mutex);
    // Returns true at once when nothing runs, and false if the export is still running when the
    // bound passes. The mutex is released during the wait, so the worker can clear the flag.
    return exportState().ended.wait_for(lock, bound, [] { return !exportState().running; });
}

std::optional<LogExportResult> StatusMenuService::unseenLogExportEnd() {
    std::optional<LogExportRecord> last;
    {
        std::lock_guard lock(exportState().mutex);
        if (exportState().running) return std::nullopt;
        // A held record counts only under the data root it was meant for; after a switch to
        // another root, the disk there is read instead.
        if (exportState().unwrittenUnder == orbis::paths::dataRoot()) last = exportState().unwritten;
    }
    if (!last) last = LogExport::readRecord();
    if (!last) return std::nullopt;
    switch (last->state) {
        // The flag was down above, so there is no end to report from such a record.
        case LogExportRecord::State::running:
            return std::nullopt;
        case LogExportRecord::State::placed:
            return LogExportResult{last->archive, {}};
        case LogExportRecord::State::failed:
            return LogExportResult{std::nullopt, last->message};
        // No call to record() here passes this state, so it can only come from readRecord().
        case LogExportRecord::State::cut:
            return LogExportResult{
                std::nullopt, localized("The last log export was cut short when the program ended. Export again.")};
    }
    return std::nullopt;
}

void StatusMenuService::logExportEndShown() {
    std::lock_guard lock(exportState().mutex);
    // A new export may have begun since the last end was shown, and its record must stay.
    if (exportState().running) return;
    exportState().unwritten.reset();
    // Removed while the mutex is held: a new start has to take it to raise the flag before writing
    // its running record, so that record can't be the one deleted here.
    LogExport::removeRecord();
}

void StatusMenuService::setLogExportWillStart(std::function<void()> hook) {
    // Takes effect with the next startLogExport, which copies it. No lock guards the hook, so
    // setting it must not overlap with a start on another thread.
    logExportWillStart() = std::move(hook);
}

void StatusMenuService::setLogExportStep(std::function<void(LogExportStep)> hook) {
    logExportStep() = std::move(hook);
}

void StatusMenuService::exitSingleAppMode(std::function<void(StatusMenuNotice)> concluded) {
    // In this case concluded is called before the function returns, otherwise from the session's
    // answer. It is called without a check, so it must not be empty.
    if (!appDelegate().isSingleAppModeActive()) {
        // The session ended already: nothing will answer.
        concluded({localized("Single App Mode has ended."), localized("The screensaver is no longer locked.")});
        return;
    }
    appDelegate().endSingleAppModeSession([concluded = std::move(concluded)](FailableResult<bool> result) {
        if (result.isSuccess()) {
            logger().info("Exited Lockstep sucessfully, suspending Vitrine");
            // Suspension is requested only once the session has ended successfully; after a
            // failure Vitrine carries on and the notice asks for another try.
            ProcessControl::shared().suspend();
            concluded({localized("Exited Single App Mode."), localized("The screensaver is closing.")});
            return;
        }
        const bedrock::ErrorRef error = result.error();
        if (error)
            logger().error(*error, "Failed to exit Lockstep.");
        else
            logger().error("Failed to exit Lockstep.");
        concluded({localized("Failed to Exit Single App Mode."), localized("Please try again.")});
    });
}

std::optional<bool> StatusMenuService::toggleSnapshotLock() {
    auto platform = exhibra::EXBManagedDevice::sharedInstance();
    // Empty means there was no device object to ask, whereas false means the lock or unlock was
    // tried and failed.
    if (!platform) return std::nullopt;
    // The current state picks the call: frozen content is unlocked, anything else is locked. The
    // result tells whether that call succeeded, not which state the content is in now.
    const bool succeeded =
        platform->isContentFrozen_xpc() ? platform->unlockDemoContent() : platform->lockDemoContent();
    if (!succeeded) logger().error("Failed to toggle snapshot locked/unlocked");
    return succeeded;
}

}  // namespace vitrine
