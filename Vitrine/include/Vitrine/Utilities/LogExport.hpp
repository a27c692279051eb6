#pragma once
// The export of the application's log for store staff: in a new owner-only
// folder "Vitrine-LogExport-<stamp>" of the temporary directory (stamp: the
// time as an internet date-time in UTC, 2019-11-20T14:03:05Z), the log as
// "logs-<stamp>.csv" and the device-information file "Vitrine-DeviceInfo.txt",
// zipped into "Vitrine-LogExport-<stamp>.zip" in the same folder. A second
// export within the same second fails at the folder, which exists.
//
// The archive is then handed on: a copy goes to the outbox folder
// "<data root>/Exports" (owner-only), where staff tools collect it, and the
// status menu shows the copy's path.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "BedrockValue/Value.hpp"

namespace vitrine {

struct LogExportFiles {
    std::filesystem::path folder;
    std::filesystem::path logFile;
    std::optional<std::filesystem::path> deviceInfoFile;  // when it was created
    std::filesystem::path archive;
};

class LogExport {
public:
    LogExport() = delete;

    static constexpr const char* deviceInfoFileName = "Vitrine-DeviceInfo.txt";

    // How far an export got: the log's entries written to the CSV file, then
    // the fraction of the archive written (0 to 1).
    struct Progress {
        std::size_t entriesWritten = 0;
        double zipped = 0;
    };

    static std::string stamp(bedrock::Date date);
    // Writes the folder, the files and the archive; throws the first failure
    // (whatever was written stays). Main thread (the device facts).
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

    // The outbox staff tools collect archives from.
    static std::filesystem::path outbox();
    // Copies the archive into the outbox (owner-only); answers the copy.
    static std::filesystem::path deliverToOutbox(const std::filesystem::path& archive);
};

}  // namespace vitrine
