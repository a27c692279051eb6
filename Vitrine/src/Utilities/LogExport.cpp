#include "Vitrine/Utilities/LogExport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "Bedrock/Zip.hpp"
#include "BedrockValue/ISO8601DateFormatter.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "Chronicle/Logger.hpp"
#include "Orbis/Paths.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Utilities/Localized.hpp"
#include "Vitrine/Utilities/SystemInfo.hpp"
#include "VitrineCore/Logger.hpp"

namespace fs = std::filesystem;

namespace vitrine {
namespace {

void makePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("Unable to create the export folder", folder,
                                   std::error_code(errno, std::generic_category()));
}

void restrictToOwner(const fs::path& file) {
    std::error_code ignored;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ignored);
}

constexpr std::string_view kFolderPrefix = "Vitrine-LogExport-";

std::uintmax_t fileSize(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

std::string megabytes(std::uintmax_t bytes) {
    return std::to_string((bytes + 999'999) / 1'000'000) + " MB";
}

// Throws LogExportRefused when the disk holding `folder` has less than
// `needed` free.
void requireFreeSpace(const fs::path& folder, std::uintmax_t needed) {
    std::error_code error;
    const std::uintmax_t free = fs::space(folder, error).available;
    if (error || free >= needed) return;
    throw LogExportRefused(localized("The device's storage is too full to export the log.") + " " +
                           localized("It needs") + " " + megabytes(needed) + " " + localized("free") + ", " +
                           megabytes(free) + " " + localized("are free.") + " " +
                           localized("The log and the content keep their room."));
}

bool writeDeviceInfo(const fs::path& location, const std::string& text) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(location, error))) {
        if (!fs::remove(location, error) || error)
            throw fs::filesystem_error("Unable to remove the old device information file", location, error);
    }
    const int fd = ::open(location.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == text.size() && ::close(fd) == 0;
    if (!complete) {
        if (written != text.size()) ::close(fd);
        fs::remove(location, error);
        return false;
    }
    return true;
}

// The files of an export and its archive, in its folder.
void writeFiles(LogExportFiles& files, const std::string& time, const std::string& deviceInfo,
                const std::function<void(const LogExport::Progress&)>& progress) {
    const std::string folderName = files.folder.filename().string();

    // Written once: the log redacts every entry as it stores it.
    files.logFile = files.folder / ("logs-" + time + ".csv");
    LogExport::Progress done;
    const std::function<void(std::size_t)> written = [&](std::size_t entries) {
        requireFreeSpace(files.folder, LogExport::spareBytes);
        done.entriesWritten = entries;
        if (progress) progress(done);
    };
    chronicle::Logger::exportLogsToCSVFile(files.logFile, written);
    restrictToOwner(files.logFile);

    const fs::path deviceInfoFile = files.folder / LogExport::deviceInfoFileName;
    std::vector<fs::path> contents{files.logFile};
    if (writeDeviceInfo(deviceInfoFile, deviceInfo)) {
        files.deviceInfoFile = deviceInfoFile;
        contents.push_back(deviceInfoFile);
    }

    // The archive takes at most the CSV file's size, and a little (stored
    // blocks): the zip library cannot be stopped part way, so room for it is
    // checked before.
    const std::uintmax_t csvBytes = fileSize(files.logFile);
    requireFreeSpace(files.folder, csvBytes + csvBytes / 100 + 65536 + LogExport::spareBytes);
    files.archive = files.folder / (folderName + ".zip");
    bedrock::Zip::Progress zipped;
    if (progress)
        zipped = [&](double fraction) {
            done.zipped = fraction;
            progress(done);
        };
    bedrock::Zip::zipFiles(contents, files.archive, std::nullopt, bedrock::Zip::Compression::defaultCompression,
                           zipped);
    restrictToOwner(files.archive);
}

}  // namespace

std::string LogExport::stamp(bedrock::Date date) {
    return bedrock::ISO8601DateFormatter().string(date);
}

LogExportFiles LogExport::run(const fs::path& temporaryDirectory, bedrock::Date now) {
    return run(temporaryDirectory, now, deviceInfoText(), {});
}

std::uintmax_t LogExport::bytesNeeded() {
    const fs::path database = chronicle::Logger::databaseFileURL();
    std::uintmax_t bytes = fileSize(database) + fileSize(database.string() + "-wal");
    for (const fs::path& aside : chronicle::Logger::databaseFilesSetAside())
        bytes += fileSize(aside) + fileSize(aside.string() + "-wal");
    return 3 * bytes;
}

LogExportFiles LogExport::run(const fs::path& temporaryDirectory, bedrock::Date now, const std::string& deviceInfo,
                              const std::function<void(const Progress&)>& progress) {
    const std::string time = stamp(now);
    LogExportFiles files;
    const std::string folderName = std::string(kFolderPrefix) + time;
    files.folder = temporaryDirectory / folderName;
    fs::create_directories(temporaryDirectory);
    requireFreeSpace(temporaryDirectory, bytesNeeded() + spareBytes);
    makePrivateFolder(files.folder);
    try {
        writeFiles(files, time, deviceInfo, progress);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(files.folder, ignored);
        throw;
    }
    return files;
}

std::string LogExport::deviceInfoText() {
    const SystemInfo info;
    bedrock::Dictionary members;
    members.set("modelIdentifier", bedrock::Value(appDelegate().modelIdentifier()));
    members.set("Orbis", bedrock::Value(info.systemVersion));
    members.set("applicationVersion", bedrock::Value(info.applicationVersion.value_or("No App Version")));
    members.set("applicationBuild", bedrock::Value(info.applicationBuild.value_or("No Build Version")));
    return bedrock::json::serialize(bedrock::Value(std::move(members)));
}

bool LogExport::writeDeviceInfoFile(const fs::path& location) {
    return writeDeviceInfo(location, deviceInfoText());
}

fs::path LogExport::outbox() {
    const fs::path folder = orbis::paths::dataRoot() / "Exports";
    std::error_code error;
    if (!fs::is_directory(folder, error)) makePrivateFolder(folder);
    // Staff tools read it as members of the kiosk's group (docs/status-menu.md).
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace, error);
    return folder;
}

fs::path LogExport::deliverToOutbox(const fs::path& archive) {
    const fs::path folder = outbox();
    const fs::path placed = folder / archive.filename();
    std::error_code error;
    fs::rename(archive, placed, error);
    if (error) {
        if (error != std::errc::cross_device_link)
            throw fs::filesystem_error("Unable to move the archive", archive, placed, error);
        fs::copy_file(archive, placed, fs::copy_options::overwrite_existing);
    }
    fs::permissions(placed, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace, error);

    // The newest stay; the one just placed always.
    std::vector<fs::path> older;
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        const std::string name = item->path().filename().string();
        if (name.starts_with(kFolderPrefix) && name.ends_with(".zip") && item->path() != placed)
            older.push_back(item->path());
    }
    std::sort(older.begin(), older.end(), std::greater<>());
    for (std::size_t i = outboxArchives - 1; i < older.size(); ++i) fs::remove(older[i], error);
    return placed;
}

void LogExport::removeAbandoned() {
    std::error_code error;
    std::vector<fs::path> abandoned;
    for (fs::directory_iterator item(orbis::paths::temporary(), error), end; !error && item != end;
         item.increment(error))
        if (item->path().filename().string().starts_with(kFolderPrefix)) abandoned.push_back(item->path());
    for (const fs::path& folder : abandoned) fs::remove_all(folder, error);
    vitrinecore::Logger::removeAbandonedExports();
}

}  // namespace vitrine
