#include "VitrineCore/Logger.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "BedrockValue/TextFormats.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UUID.hpp"

namespace vitrinecore {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& contents) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    file.close();
    if (!file) {
        throw fs::filesystem_error("Cannot write the file", path, std::make_error_code(std::errc::io_error));
    }
}

bedrock::Value jsonExport() {
    std::optional<chronicle::LogExportResult> result =
        chronicle::Logger::exportJSON([](const chronicle::LogEntry&) { return true; }, std::nullopt, std::nullopt);
    if (!result) return bedrock::Dictionary{{"logs", bedrock::Dictionary{}}, {"ids", bedrock::Array{}}};
    bedrock::Array logs(result->entries.begin(), result->entries.end());
    bedrock::Array ids(result->identifiers.begin(), result->identifiers.end());
    return bedrock::Dictionary{{"logs", std::move(logs)}, {"ids", std::move(ids)}};
}

}  // namespace

const chronicle::Logger& logger() {
    // Never destroyed: worker threads may still log while the process exits.
    static const auto& instance =
        *new chronicle::Logger(Logger::moduleIdentifier, [](chronicle::LogEntry&) { return true; });
    return instance;
}

void Logger::error(const std::exception& error, std::string message, std::optional<bedrock::Dictionary> userInfo,
                   std::source_location where) {
    logger().error(error, std::move(message), std::move(userInfo), std::nullopt, where);
}

void Logger::error(const std::exception& error, std::string message, std::optional<bedrock::Dictionary> userInfo,
                   std::string_view file, std::string_view function, int line) {
    logger().error(message + " " + error.what(), std::move(userInfo), std::nullopt, file, function, line,
                   chronicle::shouldLogStackTrace());
}

fs::path Logger::makeTemporaryDirectory() {
    fs::path parent = orbis::paths::temporary();
    fs::create_directories(parent);
    fs::path folder = parent / orbis::makeUUIDString();
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw fs::filesystem_error("Cannot create the folder", folder, std::error_code(errno, std::generic_category()));
    }
    // The umask can only narrow the mode; this makes it exactly owner-only.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
}

fs::path Logger::exportAll(const bedrock::Zip::Progress& progress) {
    const fs::path folder = makeTemporaryDirectory();

    // The database keeps recent entries in its write-ahead log until flushed.
    chronicle::Logger::flush();
    fs::copy_file(chronicle::Logger::databaseFileURL(), folder / sqliteFileName);

    chronicle::Logger::exportLogsToCSVFile(folder / csvFileName);

    bedrock::json::WriteOptions pretty;
    pretty.pretty = true;
    writeFile(folder / jsonFileName, bedrock::json::serialize(jsonExport(), pretty));

    const fs::path archive = folder / zipFileName;
    bedrock::Zip::zipFiles({folder}, archive, std::nullopt, bedrock::Zip::Compression::defaultCompression, progress);
    return archive;
}

}  // namespace vitrinecore
