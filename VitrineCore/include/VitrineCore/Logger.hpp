#pragma once
// The library's logging extension over chronicle: the module logger
// "com.kelda.vzr.VitrineCore", error logging with a message in one call,
// and the export of the whole log as a zip archive for store staff.
//
//   vitrinecore::logger().info("Options read");
//   vitrinecore::Logger::error(error, "Decoding the settings failed");
//   std::filesystem::path archive = vitrinecore::Logger::exportAll();

#include <exception>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "Bedrock/Zip.hpp"
#include "BedrockValue/Value.hpp"
#include "Chronicle/Logger.hpp"

namespace vitrinecore {

// Made once, on first use (safe for concurrent first use); records every entry.
const chronicle::Logger& logger();

class Logger {
public:
    Logger() = delete;

    static constexpr const char* moduleIdentifier = "com.kelda.vzr.VitrineCore";
    static constexpr const char* sqliteFileName = "logs.sqlite";
    static constexpr const char* csvFileName = "logs.csv";
    static constexpr const char* jsonFileName = "logs.json";
    static constexpr const char* zipFileName = "logs.zip";

    // One error-level entry on the module logger: the message, one space and
    // the error's description (what()), with the user info unchanged, no
    // category and the caller's location; the stack trace switch is read at
    // the call. Never fails.
    static void error(const std::exception& error, std::string message = {},
                      std::optional<bedrock::Dictionary> userInfo = std::nullopt,
                      std::source_location where = std::source_location::current());
    static void error(const std::exception& error, std::string message, std::optional<bedrock::Dictionary> userInfo,
                      std::string_view file, std::string_view function, int line);

    // Exports the log into a new private folder (mode 0700) in the temporary
    // folder: "logs.sqlite" (the log database), a copy of each damaged
    // database set aside beside it whose entries the log still shows
    // ("logs.sqlite.damaged-<seconds>", with its "-wal" where it has one),
    // "logs.csv" and "logs.json" ({"logs": [entries], "ids": [identifiers]},
    // both of every entry the log shows) and "logs.zip", an archive of that
    // folder holding those files and never itself. Answers the archive's
    // path. The files are written as the log is read, in a few megabytes
    // whatever the log's size; texts that are not valid UTF-8 are written
    // with U+FFFD for their stray bytes. Blocks the caller; progress is
    // reported by the zipping step only, on the calling thread. Throws the
    // first failure (creating the folder, copying a database, writing a
    // file, zipping), the folder and all it held removed first. The folder
    // of an export that succeeded is the caller's to remove.
    static std::filesystem::path exportAll(const bedrock::Zip::Progress& progress = {});
    // Removes what exports cut short (the process killed) left in the
    // temporary folder: each folder named by a UUID that holds nothing but
    // the export's own files ("logs.*"), or nothing. Also removes the folder
    // of an export that succeeded and is still there. For the start of the
    // process, before any export.
    static void removeAbandonedExports();

    // A new folder named by a fresh upper-case UUID in the temporary folder,
    // readable by the owner only. Throws std::filesystem::filesystem_error.
    static std::filesystem::path makeTemporaryDirectory();
};

}  // namespace vitrinecore
