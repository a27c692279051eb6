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

// What the last export came to, kept whole on the disk
// ("Vitrine-LogExport.record" in the application support folder) from its
// start until a menu showed its end, across any end of the process.
struct LogExportRecord {
    enum class State { running, placed, failed, cut };
    State state = State::running;
    // Running: where the archive is to be placed; placed: where it is (kept
    // by its name, in the outbox).
    std::filesystem::path archive;
    // Failed: what staff read.
    std::string message;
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

    // The outbox staff tools collect archives from. Made 0750 when missing;
    // one there gets that mode only when it is a folder of the program's
    // user, never through a link (what a link leads to keeps its mode, and
    // the log says so). The data root gets search for the group, to reach
    // it, only when this process made it; else it is left as it is, and the
    // log says so when the group cannot pass.
    static std::filesystem::path outbox();
    // Moves the archive into the outbox (mode 0640), replacing one of its
    // name: renamed within a disk once its bytes are on the disk, the folder
    // synced after; from another, copied under a hidden ".<name>.part"
    // first and renamed once whole and on the disk, having checked the room
    // for it beside spareBytes (LogExportRefused). A failed copy is removed,
    // and says its cause. `placed`, when given, hears where it is as soon as
    // it has its name. Then removes the archives that arrived first past
    // outboxArchives (their order of arrival is kept in the application
    // support folder, "Vitrine-LogExport.arrivals", written whole and
    // synced; archives with none noted came before; one that is not a whole
    // zip counts for none and goes); answers where it is.
    static std::filesystem::path deliverToOutbox(const std::filesystem::path& archive,
                                                 const std::function<void(const std::filesystem::path&)>& placed = {});
    // The most of the arrivals file read: its end (the latest), so that a
    // file made far too large by hand is cut without reading it all.
    static constexpr std::size_t arrivalsBytesRead = 64 * 1024;
    // Whether the file is a whole zip archive: its directory at its end,
    // where it says it is.
    static bool isWholeZip(const std::filesystem::path& file);
    // At start: gives an outbox made before the group could read it its
    // modes (as outbox() does, 0640 for its archives), and removes what a
    // cut copy left (".*.part") and archives that are not whole zips (a
    // power cut under an older version).
    static void settleOutbox();
    // Removes what exports cut short left in the temporary directory (the
    // application's "Vitrine-LogExport-*" folders and the library's,
    // vitrinecore::Logger::removeAbandonedExports), and settles the record
    // of an export the process ended while it ran: placed when its archive
    // is whole in the outbox (its arrival noted, as the newest, when it was
    // not yet), else cut. The notes an older version kept
    // ("Vitrine-LogExport.running", "Vitrine-LogExport.cut") become a cut
    // record. At start, before any export.
    static void removeAbandoned();

    // The record of the last export (LogExportRecord), or none.
    static std::optional<LogExportRecord> readRecord();
    // Replaces the record, whole and synced; false (logged) when it could
    // not be written.
    static bool writeRecord(const LogExportRecord& record);
    static void removeRecord();
};

}  // namespace vitrine
