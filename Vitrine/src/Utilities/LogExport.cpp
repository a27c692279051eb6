#include "Vitrine/Utilities/LogExport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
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

// Whole megabytes, rounded so that a need shown beside the free room stays
// above it: the need up, the free room down.
std::string megabytesUp(std::uintmax_t bytes) {
    return std::to_string((bytes + 999'999) / 1'000'000) + " MB";
}

std::string megabytesDown(std::uintmax_t bytes) {
    return std::to_string(bytes / 1'000'000) + " MB";
}

// Throws LogExportRefused when the disk holding `folder` has less than
// `needed` free.
void requireFreeSpace(const fs::path& folder, std::uintmax_t needed) {
    std::error_code error;
    const std::uintmax_t free = fs::space(folder, error).available;
    if (error || free >= needed) return;
    throw LogExportRefused(localized("The device's storage is too full to export the log.") + " " +
                           localized("It needs") + " " + megabytesUp(needed) + " " + localized("free") + ", " +
                           megabytesDown(free) + " " + localized("are free.") + " " +
                           localized("The log and the content keep their room."));
}

// The disk a file or folder is on, if it can be told.
std::optional<dev_t> diskOf(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return status.st_dev;
}

constexpr std::string_view kPartialSuffix = ".part";
constexpr std::string_view kArrivalsName = "Vitrine-LogExport.arrivals";
constexpr std::string_view kRunningName = "Vitrine-LogExport.running";
constexpr std::string_view kCutShortName = "Vitrine-LogExport.cut";

bool isArchiveName(const std::string& name) {
    return name.starts_with(kFolderPrefix) && name.ends_with(".zip");
}

[[noreturn]] void throwErrno(const char* what, const fs::path& from, const fs::path& to, int code) {
    throw fs::filesystem_error(what, from, to, std::error_code(code, std::generic_category()));
}

// Copies `from` to `to` (a new file, owner-only until done), whole and on the
// disk, or throws with the cause (ENOSPC for a full disk) having removed it.
void copyWhole(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throwErrno("Unable to read the archive", from, to, errno);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        throwErrno("Unable to copy the archive into the outbox", from, to, code);
    }
    int failure = 0;
    std::vector<char> buffer(1 << 20);
    while (!failure) {
        const ssize_t read = ::read(in, buffer.data(), buffer.size());
        if (read < 0) {
            if (errno != EINTR) failure = errno;
            continue;
        }
        if (read == 0) break;
        std::size_t written = 0;
        while (!failure && written < static_cast<std::size_t>(read)) {
            const ssize_t n = ::write(out, buffer.data() + written, static_cast<std::size_t>(read) - written);
            if (n < 0) {
                if (errno != EINTR) failure = errno;
                continue;
            }
            written += static_cast<std::size_t>(n);
        }
    }
    if (!failure && ::fsync(out) != 0) failure = errno;
    if (::close(out) != 0 && !failure) failure = errno;
    ::close(in);
    if (failure) {
        ::unlink(to.c_str());
        throwErrno("Unable to copy the archive into the outbox", from, to, failure);
    }
}

// The outbox's archives' names in the order they arrived, oldest first, kept
// beside the program's other state (readers of the outbox see archives only).
std::vector<std::string> readArrivals() {
    std::vector<std::string> names;
    std::ifstream file(orbis::paths::applicationSupport() / kArrivalsName);
    for (std::string line; std::getline(file, line);)
        if (isArchiveName(line) && std::find(names.begin(), names.end(), line) == names.end()) names.push_back(line);
    return names;
}

// Best effort: an outbox that cannot keep it orders what it does not know
// before what it knows.
void writeArrivals(const std::vector<std::string>& names) {
    const fs::path file = orbis::paths::applicationSupport() / kArrivalsName;
    const fs::path written = file.string() + ".new";
    {
        std::ofstream out(written, std::ios::trunc);
        for (const std::string& name : names) out << name << '\n';
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(written, ignored);
            return;
        }
    }
    std::error_code error;
    fs::rename(written, file, error);
    if (error) fs::remove(written, error);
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
    const std::uintmax_t needed = bytesNeeded();
    requireFreeSpace(temporaryDirectory, needed + spareBytes);
    // The outbox, the log's disk, gets the archive by a copy when it is on
    // another disk: room for it (less than the log's files) beside the spare.
    fs::path outboxDisk = orbis::paths::dataRoot() / "Exports";
    if (!diskOf(outboxDisk)) outboxDisk = outboxDisk.parent_path();
    if (diskOf(outboxDisk) != diskOf(temporaryDirectory)) requireFreeSpace(outboxDisk, needed / 3 + spareBytes);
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
    const fs::path root = orbis::paths::dataRoot();
    const fs::path folder = root / "Exports";
    std::error_code error;
    if (!fs::is_directory(folder, error)) makePrivateFolder(folder);
    // Staff tools read it as members of the kiosk's group (docs/status-menu.md),
    // which pass through the data root to it.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace, error);
    fs::permissions(root, fs::perms::group_exec, fs::perm_options::add, error);
    return folder;
}

fs::path LogExport::deliverToOutbox(const fs::path& archive) {
    const fs::path folder = outbox();
    const std::string name = archive.filename().string();
    const fs::path placed = folder / name;
    const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    std::error_code error;
    // It takes its name only whole: moved within a disk, else copied under a
    // name no reader takes for an archive first.
    fs::permissions(archive, readable, fs::perm_options::replace, error);
    if (::rename(archive.c_str(), placed.c_str()) != 0) {
        if (errno != EXDEV) throwErrno("Unable to move the archive", archive, placed, errno);
        requireFreeSpace(folder, fileSize(archive) + spareBytes);
        const fs::path partial = folder / ("." + name + std::string(kPartialSuffix));
        fs::remove(partial, error);
        copyWhole(archive, partial);
        fs::permissions(partial, readable, fs::perm_options::replace, error);
        if (::rename(partial.c_str(), placed.c_str()) != 0) {
            const int code = errno;
            fs::remove(partial, error);
            throwErrno("Unable to move the archive", partial, placed, code);
        }
    }

    // The last to arrive stay, whatever their names say (a clock set back or
    // ahead names them out of order); the one just placed always. Archives
    // with no arrival noted came before those with one.
    std::vector<std::string> arrived = readArrivals();
    std::vector<std::string> present;
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        const std::string other = item->path().filename().string();
        if (isArchiveName(other) && other != name) present.push_back(other);
    }
    std::sort(present.begin(), present.end());
    std::vector<std::string> order;
    for (const std::string& other : present)
        if (std::find(arrived.begin(), arrived.end(), other) == arrived.end()) order.push_back(other);
    for (const std::string& other : arrived)
        if (other != name && std::binary_search(present.begin(), present.end(), other)) order.push_back(other);
    order.push_back(name);
    const std::size_t dropped = order.size() > outboxArchives ? order.size() - outboxArchives : 0;
    for (std::size_t i = 0; i < dropped; ++i) fs::remove(folder / order[i], error);
    order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(dropped));
    writeArrivals(order);
    return placed;
}

void LogExport::settleOutbox() {
    std::error_code error;
    if (!fs::is_directory(orbis::paths::dataRoot() / "Exports", error)) return;
    const fs::path folder = outbox();
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        const std::string name = item->path().filename().string();
        std::error_code ignored;
        if (name.starts_with("." + std::string(kFolderPrefix)) && name.ends_with(kPartialSuffix))
            fs::remove(item->path(), ignored);
        else if (isArchiveName(name) && item->symlink_status(ignored).type() == fs::file_type::regular)
            fs::permissions(item->path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                            fs::perm_options::replace, ignored);
    }
}

void LogExport::removeAbandoned() {
    std::error_code error;
    std::vector<fs::path> abandoned;
    for (fs::directory_iterator item(orbis::paths::temporary(), error), end; !error && item != end;
         item.increment(error))
        if (item->path().filename().string().starts_with(kFolderPrefix)) abandoned.push_back(item->path());
    for (const fs::path& folder : abandoned) fs::remove_all(folder, error);
    vitrinecore::Logger::removeAbandonedExports();
    // An export the process ended before it did: the next menu says so.
    const fs::path running = orbis::paths::applicationSupport() / kRunningName;
    if (fs::exists(running, error)) fs::rename(running, orbis::paths::applicationSupport() / kCutShortName, error);
}

void LogExport::noteRunning(bool running) {
    const fs::path file = orbis::paths::applicationSupport() / kRunningName;
    std::error_code error;
    if (!running) {
        fs::remove(file, error);
        return;
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
}

bool LogExport::takeCutShort() {
    std::error_code error;
    return fs::remove(orbis::paths::applicationSupport() / kCutShortName, error);
}

}  // namespace vitrine
