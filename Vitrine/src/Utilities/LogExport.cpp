#include "Vitrine/Utilities/LogExport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "Bedrock/Zip.hpp"
#include "BedrockValue/ISO8601DateFormatter.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "Chronicle/Logger.hpp"
#include "Orbis/DurableFile.hpp"
#include "Orbis/Paths.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Logger.hpp"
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
constexpr std::string_view kRecordName = "Vitrine-LogExport.record";
// What an older version noted instead of the record.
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

fs::path arrivalsFile() {
    return orbis::paths::applicationSupport() / kArrivalsName;
}

// The outbox's archives' names in the order they arrived, oldest first, kept
// beside the program's other state (readers of the outbox see archives
// only). The program writes a few lines: of a longer file only its end (the
// latest) is read.
std::vector<std::string> readArrivals() {
    std::vector<std::string> names;
    const int fd = ::open(arrivalsFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return names;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const off_t bound = static_cast<off_t>(LogExport::arrivalsBytesRead);
    const off_t from = size > bound ? size - bound : 0;
    std::string text = orbis::readAt(fd, LogExport::arrivalsBytesRead, from);
    ::close(fd);
    // Cut inside a line: that line is not whole.
    if (from > 0) text.erase(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
    std::set<std::string_view> seen;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        if (isArchiveName(std::string(line)) && seen.insert(line).second) names.emplace_back(line);
        at = end + 1;
    }
    return names;
}

// Best effort: an outbox that cannot keep it orders what it does not know
// before what it knows.
void writeArrivals(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + '\n';
    if (const std::error_code error = orbis::writeFileDurably(arrivalsFile(), text))
        logger().error("Unable to note the log exports' order of arrival",
                       bedrock::Dictionary{{"reason", error.message()}});
}

// An archive's name on what is not a whole zip (a power cut under an older
// version left it empty): it holds nothing to collect.
void removeDamagedArchive(const fs::path& archive) {
    std::error_code ignored;
    if (fs::remove(archive, ignored))
        logger().info("Removed an archive from the outbox that is not a whole zip",
                      bedrock::Dictionary{{"name", archive.filename().string()}});
}

// Keeps the last outboxArchives whole archives to arrive in `folder`, `newest`
// last, whatever their names say (a clock set back or ahead names them out of
// order), and notes their order. Archives with no arrival noted came before
// those with one; one that is not a whole zip goes.
void keepLastArrivals(const fs::path& folder, const std::string& newest) {
    std::error_code error;
    const std::vector<std::string> arrived = readArrivals();
    std::vector<std::string> present;
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        const std::string other = item->path().filename().string();
        if (!isArchiveName(other) || other == newest) continue;
        if (item->symlink_status(error).type() != fs::file_type::regular || LogExport::isWholeZip(item->path()))
            present.push_back(other);
        else
            removeDamagedArchive(item->path());
        error.clear();
    }
    std::sort(present.begin(), present.end());
    const std::set<std::string> noted(arrived.begin(), arrived.end());
    std::vector<std::string> order;
    for (const std::string& other : present)
        if (!noted.contains(other)) order.push_back(other);
    for (const std::string& other : arrived)
        if (other != newest && std::binary_search(present.begin(), present.end(), other)) order.push_back(other);
    order.push_back(newest);
    const std::size_t dropped = order.size() > LogExport::outboxArchives ? order.size() - LogExport::outboxArchives : 0;
    for (std::size_t i = 0; i < dropped; ++i) fs::remove(folder / order[i], error);
    order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(dropped));
    writeArrivals(order);
}

// Gives the folder `path` the mode `mode` (or adds `added` to its mode) when
// it is a real folder of this user, through a descriptor that follows no
// link; else leaves it and says why.
void setOwnFolderMode(const fs::path& path, const char* what, mode_t mode, bool adding) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    std::string why;
    if (fd < 0)
        why = errno == ELOOP || errno == ENOTDIR ? "it is a link, and what it leads to is not the program's"
                                                 : std::strerror(errno);
    else if (::fstat(fd, &status) != 0)
        why = std::strerror(errno);
    else if (status.st_uid != ::geteuid())
        why = "it is not the program's user's";
    if (why.empty()) {
        const mode_t wanted = adding ? (status.st_mode & 07777) | mode : mode;
        if ((status.st_mode & 07777) != wanted && ::fchmod(fd, wanted) != 0) why = std::strerror(errno);
    }
    if (fd >= 0) ::close(fd);
    if (!why.empty())
        logger().info(std::string("Left the mode of the ") + what + " as it is: " + why,
                      bedrock::Dictionary{{"path", path.string()}});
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
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) makePrivateFolder(folder);
    // Staff tools read it as members of the kiosk's group (docs/status-menu.md),
    // which pass through the data root to it.
    setOwnFolderMode(folder, "outbox", 0750, false);
    if (orbis::paths::madeDataRoot(root)) {
        setOwnFolderMode(root, "data root", 0010, true);
    } else if (::stat(root.c_str(), &status) == 0 && !(status.st_mode & S_IXGRP)) {
        logger().info(
            "Left the mode of the data root as it is: the program did not make it; the group cannot "
            "reach the outbox through it",
            bedrock::Dictionary{{"path", root.string()}});
    }
    return folder;
}

fs::path LogExport::deliverToOutbox(const fs::path& archive, const std::function<void(const fs::path&)>& placed) {
    const fs::path folder = outbox();
    const std::string name = archive.filename().string();
    const fs::path destination = folder / name;
    const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    std::error_code error;
    // It takes its name only whole and on the disk: moved within a disk,
    // else copied under a name no reader takes for an archive first.
    fs::permissions(archive, readable, fs::perm_options::replace, error);
    if (const std::error_code moved = orbis::renameDurably(archive, destination)) {
        if (moved.value() != EXDEV) throwErrno("Unable to move the archive", archive, destination, moved.value());
        requireFreeSpace(folder, fileSize(archive) + spareBytes);
        const fs::path partial = folder / ("." + name + std::string(kPartialSuffix));
        fs::remove(partial, error);
        copyWhole(archive, partial);
        fs::permissions(partial, readable, fs::perm_options::replace, error);
        if (const std::error_code renamed = orbis::renameDurably(partial, destination)) {
            fs::remove(partial, error);
            throwErrno("Unable to move the archive", partial, destination, renamed.value());
        }
    }
    if (placed) placed(destination);
    // The last to arrive stay; the one just placed always.
    keepLastArrivals(folder, name);
    return destination;
}

bool LogExport::isWholeZip(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    const auto readAt = [&](std::uint64_t at, std::size_t count) {
        return orbis::readAt(fd, count, static_cast<off_t>(at));
    };
    const auto number = [](const std::string& bytes, std::size_t at, std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    bool whole = false;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 22) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        // The end record is the last 22 bytes but a comment of up to 64 KiB.
        const std::uint64_t tailStart = size > 22 + 65535 ? size - 22 - 65535 : 0;
        const std::string tail = readAt(tailStart, static_cast<std::size_t>(size - tailStart));
        for (std::size_t at = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; at-- > 0 && !whole;) {
            if (tail.compare(at, 4, "PK\5\6") != 0 || at + 22 + number(tail, at + 20, 2) != tail.size()) continue;
            const std::uint64_t end = tailStart + at;
            std::uint64_t entries = number(tail, at + 10, 2);
            std::uint64_t directorySize = number(tail, at + 12, 4);
            std::uint64_t directoryAt = number(tail, at + 16, 4);
            std::uint64_t directoryEnd = end;
            if (directoryAt == 0xFFFFFFFF || directorySize == 0xFFFFFFFF || entries == 0xFFFF) {
                // Zip64: its locator just before, giving its own end record.
                if (at < 20 || tail.compare(at - 20, 4, "PK\6\7") != 0) break;
                const std::uint64_t record = number(tail, at - 20 + 8, 8);
                const std::string end64 = readAt(record, 56);
                if (end64.size() < 56 || end64.compare(0, 4, "PK\6\6") != 0) break;
                entries = number(end64, 32, 8);
                directorySize = number(end64, 40, 8);
                directoryAt = number(end64, 48, 8);
                directoryEnd = record;
            }
            if (directoryAt > directoryEnd || directorySize > directoryEnd - directoryAt) break;
            whole = entries == 0 ? directorySize == 0 : readAt(directoryAt, 4) == std::string("PK\1\2", 4);
            if (!whole) break;
        }
    }
    ::close(fd);
    return whole;
}

void LogExport::settleOutbox() {
    struct stat status {};
    if (::lstat((orbis::paths::dataRoot() / "Exports").c_str(), &status) != 0) return;
    const fs::path folder = outbox();
    std::error_code error;
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        const std::string name = item->path().filename().string();
        std::error_code ignored;
        if (name.starts_with("." + std::string(kFolderPrefix)) && name.ends_with(kPartialSuffix)) {
            fs::remove(item->path(), ignored);
        } else if (isArchiveName(name) && item->symlink_status(ignored).type() == fs::file_type::regular) {
            if (!isWholeZip(item->path())) {
                removeDamagedArchive(item->path());
                continue;
            }
            fs::permissions(item->path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                            fs::perm_options::replace, ignored);
        }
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

    const fs::path support = orbis::paths::applicationSupport();
    orbis::removeAbandonedTemporaries(support / kRecordName);
    orbis::removeAbandonedTemporaries(arrivalsFile());
    // An export the process ended while it ran: placed if its archive has its
    // name whole in the outbox, else cut short. The next menu says which.
    std::optional<LogExportRecord> record = readRecord();
    if (record && record->state == LogExportRecord::State::running) {
        struct stat status {};
        const bool placed = !record->archive.empty() && ::lstat(record->archive.c_str(), &status) == 0 &&
                            S_ISREG(status.st_mode) && isWholeZip(record->archive);
        record->state = placed ? LogExportRecord::State::placed : LogExportRecord::State::cut;
        writeRecord(*record);
    }
    // As an older version noted one it did not finish.
    const fs::path running = support / kRunningName;
    const fs::path cut = support / kCutShortName;
    if (fs::exists(fs::symlink_status(running, error)) || fs::exists(fs::symlink_status(cut, error))) {
        record = LogExportRecord{LogExportRecord::State::cut, {}, {}};
        if (writeRecord(*record)) {
            fs::remove(running, error);
            fs::remove(cut, error);
        }
    }
    // Placed, its arrival maybe not noted yet: it is the newest.
    if (record && record->state == LogExportRecord::State::placed) {
        const std::string name = record->archive.filename().string();
        const std::vector<std::string> arrived = readArrivals();
        if (std::find(arrived.begin(), arrived.end(), name) == arrived.end() && fs::exists(record->archive, error))
            keepLastArrivals(record->archive.parent_path(), name);
    }
}

namespace {

constexpr std::array<std::pair<LogExportRecord::State, std::string_view>, 4> kStates{{
    {LogExportRecord::State::running, "running"},
    {LogExportRecord::State::placed, "placed"},
    {LogExportRecord::State::failed, "failed"},
    {LogExportRecord::State::cut, "cut"},
}};

fs::path recordFile() {
    return orbis::paths::applicationSupport() / kRecordName;
}

}  // namespace

std::optional<LogExportRecord> LogExport::readRecord() {
    const int fd = ::open(recordFile().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // A record is a path and a message: far less than this.
    std::string text = orbis::readAt(fd, 64 * 1024);
    ::close(fd);
    try {
        const bedrock::Value value = bedrock::json::parse(text);
        const std::string* state = value.get("state") ? value.get("state")->asText() : nullptr;
        const auto known = std::find_if(kStates.begin(), kStates.end(),
                                        [&](const auto& entry) { return state && *state == entry.second; });
        if (known != kStates.end()) {
            LogExportRecord record{known->first, {}, {}};
            // Kept by name: the outbox is where the data root is now.
            if (const bedrock::Value* archive = value.get("archive"); archive && archive->asText())
                if (isArchiveName(*archive->asText()))
                    record.archive = orbis::paths::dataRoot() / "Exports" / *archive->asText();
            if (const bedrock::Value* message = value.get("message"); message && message->asText())
                record.message = *message->asText();
            return record;
        }
    } catch (const std::exception&) {
    }
    logger().error("Ignored a log export record that cannot be read",
                   bedrock::Dictionary{{"path", recordFile().string()}});
    return std::nullopt;
}

bool LogExport::writeRecord(const LogExportRecord& record) {
    bedrock::Dictionary members;
    for (const auto& [state, name] : kStates)
        if (state == record.state) members.set("state", bedrock::Value(std::string(name)));
    if (!record.archive.empty()) members.set("archive", bedrock::Value(record.archive.filename().string()));
    if (!record.message.empty()) members.set("message", bedrock::Value(record.message));
    const std::string text = bedrock::json::serialize(bedrock::Value(std::move(members)));
    if (const std::error_code error = orbis::writeFileDurably(recordFile(), text)) {
        logger().error("Unable to keep the log export's record", bedrock::Dictionary{{"reason", error.message()}});
        return false;
    }
    return true;
}

void LogExport::removeRecord() {
    const fs::path file = recordFile();
    if (::unlink(file.c_str()) == 0) orbis::syncFolder(file.parent_path());
}

}  // namespace vitrine
