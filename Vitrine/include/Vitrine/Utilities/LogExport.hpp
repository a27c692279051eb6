#pragma once
// The export of the application's log for store staff: in a new owner-only
// folder "Vitrine-LogExport-<stamp>" of the temporary directory (stamp: the
// time as an internet date-time in UTC, 2019-11-20T14:03:05Z), the log as
// "logs-<stamp>.csv" and the device-information file "Vitrine-DeviceInfo.txt",
// zipped into "Vitrine-LogExport-<stamp>.zip" in the same folder. An export
// whose folder exists fails at it.
//
// The archive is then moved into the outbox "<data root>/Exports" (the
// owner's, readable by the group: staff tools collect it there), which keeps
// the last `outboxArchives` to arrive, and the folder is removed.
//
// An export never takes a disk it writes to (the temporary directory's, the
// outbox's) below `spareBytes` free: one that would (by the log's size, then
// as it writes) stops with LogExportRefused.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "BedrockValue/Value.hpp"

namespace vitrine {

struct LogExportFiles {
    std::filesystem::path folder;
    std::filesystem::path logFile;
    std::optional<std::filesystem::path> deviceInfoFile;  // when it was created
    std::filesystem::path archive;
};

// An export refused for room; what() tells staff why.
class LogExportRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LogExport {
public:
    LogExport() = delete;

    static constexpr const char* deviceInfoFileName = "Vitrine-DeviceInfo.txt";
    // What an export leaves free on the disk at least: room for all the log
    // may hold waiting to be written (its queue's bound, 32 MiB) and 16 MiB
    // for the content and the rest.
    static constexpr std::uintmax_t spareBytes = 48 * 1024 * 1024;
    // The archives the outbox keeps: the last to arrive, whatever their
    // names (the clock's time) say.
    static constexpr std::size_t outboxArchives = 5;

    // How far an export got: the log's entries written to the CSV file, then
    // the fraction of the archive written (0 to 1).
    struct Progress {
        std::size_t entriesWritten = 0;
        double zipped = 0;
    };

    static std::string stamp(bedrock::Date date);
    // The room an export needs besides spareBytes: three times the log's
    // files (the CSV file takes about their size, up to twice for user info
    // full of quotes, which CSV doubles; the archive less).
    static std::uintmax_t bytesNeeded();
    // Writes the folder, the files and the archive; throws the first failure,
    // having removed the folder (but one that was there: then it fails at
    // it). LogExportRefused when the disk has not room for bytesNeeded()
    // beside spareBytes, when the outbox's disk, if another, has not room
    // for the log's files' size beside spareBytes, when its free space falls
    // below spareBytes as the CSV file is written (checked every 1,000
    // entries), or when it has not room for the archive (at most the CSV
    // file's size) beside spareBytes.
    // Main thread (the device facts).
    static LogExportFiles run(const std::filesystem::path& temporaryDirectory, bedrock::Date now);
    // The same on any thread, the device-information file holding
    // `deviceInfo` (deviceInfoText, made on the main thread). `progress`,
    // when given, is told how far it got, on the calling thread, every 1,000
    // entries and as the archive is written.
    static LogExportFiles run(const std::filesystem::path& temporaryDirectory, bedrock::Date now,
                              const std::string& deviceInfo, const std::function<void(const Progress&)>& progress);
    // The device-information file's text (see writeDeviceInfoFile). Main thread.
    static std::string deviceInfoText();
    // Replaces any file at `location` with one JSON object: "modelIdentifier",
    // "Orbis", "applicationVersion" (or "No App Version") and
    // "applicationBuild" (or "No Build Version"). Answers whether the file was
    // created; throws when an old file cannot be removed.
    static bool writeDeviceInfoFile(const std::filesystem::path& location);

    // The outbox staff tools collect archives from (mode 0750; the data
    // root gets search for the group, to reach it).
    static std::filesystem::path outbox();
    // Moves the archive into the outbox (mode 0640), replacing one of its
    // name: renamed within a disk; from another, copied under a hidden
    // ".<name>.part" first and renamed once whole and on the disk, having
    // checked the room for it beside spareBytes (LogExportRefused). A failed
    // copy is removed, and says its cause. Then removes the archives that
    // arrived first past outboxArchives (their order of arrival is kept in
    // the application support folder, "Vitrine-LogExport.arrivals";
    // archives with none noted came before); answers where it is.
    static std::filesystem::path deliverToOutbox(const std::filesystem::path& archive);
    // At start: gives an outbox made before the group could read it its
    // modes (the outbox's, 0640 for its archives, the data root's search),
    // and removes what a cut copy left (".*.part").
    static void settleOutbox();
    // Removes what exports cut short left in the temporary directory (the
    // application's "Vitrine-LogExport-*" folders and the library's,
    // vitrinecore::Logger::removeAbandonedExports), and turns the note of an
    // export the process ended while it ran into the note that it was cut
    // short. At start, before any export.
    static void removeAbandoned();
    // Notes that an export runs (true, as it starts) or ended (false), in
    // the application support folder, so that the next start knows.
    static void noteRunning(bool running);
    // Whether the last export was cut short by the process's end; forgets it.
    static bool takeCutShort();
};

}  // namespace vitrine
