#include "Orbis/Paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Orbis/Clock.hpp"
#include "Orbis/DurableFile.hpp"

namespace orbis::paths {
namespace {

namespace fs = std::filesystem;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

fs::path homeDirectory() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/tmp";
}

// Creates each missing folder of the path with mode 0700; existing folders keep
// their mode. Failures are reported and left to the caller's file operations.
// Answers whether it made the folder itself.
bool ensureFolder(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return false;
    fs::path partial;
    bool made = false;
    for (const auto& part : folder) {
        if (part.empty()) continue;
        partial /= part;
        made = ::mkdir(partial.c_str(), 0700) == 0;
        if (!made && errno != EEXIST) {
            std::fprintf(stderr, "orbis: cannot create folder %s: %s\n", partial.c_str(), std::strerror(errno));
            return false;
        }
    }
    return made;
}

// The data roots this process made.
std::mutex madeRootsMutex;
std::set<fs::path>& madeRoots() {
    static std::set<fs::path>& roots = *new std::set<fs::path>;
    return roots;
}

fs::path folderBelowRoot(const fs::path& relative) {
    fs::path folder = dataRoot() / relative;
    ensureFolder(folder);
    return folder;
}

}  // namespace

std::filesystem::path dataRoot() {
    fs::path root;
    if (std::string home = environment("VITRINE_HOME"); !home.empty()) {
        root = home;
    } else if (std::string xdg = environment("XDG_DATA_HOME"); !xdg.empty() && fs::path(xdg).is_absolute()) {
        root = fs::path(xdg) / "vitrine";
    } else {
        root = homeDirectory() / ".local" / "share" / "vitrine";
    }
    std::error_code ignored;
    if (root.is_relative()) root = fs::absolute(root, ignored);
    root = root.lexically_normal();
    if (ensureFolder(root)) {
        std::lock_guard lock(madeRootsMutex);
        madeRoots().insert(root);
    }
    return root;
}

bool madeDataRoot(const std::filesystem::path& root) {
    std::lock_guard lock(madeRootsMutex);
    return madeRoots().contains(root);
}

std::filesystem::path applicationSupport() {
    return folderBelowRoot(fs::path("Library") / "Application Support");
}
std::filesystem::path preferences() {
    return folderBelowRoot(fs::path("Library") / "Preferences");
}
std::filesystem::path caches() {
    return folderBelowRoot(fs::path("Library") / "Caches");
}
std::filesystem::path temporary() {
    return folderBelowRoot("tmp");
}
std::filesystem::path documents() {
    return folderBelowRoot("Documents");
}
std::filesystem::path configuration() {
    return folderBelowRoot("Configuration");
}
std::filesystem::path logs() {
    return folderBelowRoot(fs::path("Library") / "Logs");
}

namespace {

constexpr const char* kCompanions[] = {"", "-wal", "-shm"};

using AsideOrder = std::pair<long long, long long>;

// The order of a name set aside: "<seconds>" or "<seconds>-<n>" (with or
// without leading zeros); nullopt for other names (a companion's among them).
std::optional<AsideOrder> asideOrder(std::string_view suffix) {
    long long seconds = 0;
    long long n = 0;
    const char* end = suffix.data() + suffix.size();
    auto [after, error] = std::from_chars(suffix.data(), end, seconds);
    if (error != std::errc() || after == suffix.data()) return std::nullopt;
    if (after != end) {
        if (*after != '-') return std::nullopt;
        auto [last, nError] = std::from_chars(after + 1, end, n);
        if (nError != std::errc() || last == after + 1 || last != end) return std::nullopt;
    }
    return std::pair{seconds, n};
}

// Names sort as their orders do: the seconds in ten digits, the count in
// three; past the last count the next second is taken.
constexpr long long kLastCount = 999;

std::string orderSuffix(const AsideOrder& order) {
    char text[48];
    if (order.second == 0)
        std::snprintf(text, sizeof text, "%010lld", order.first);
    else
        std::snprintf(text, sizeof text, "%010lld-%03lld", order.first, order.second);
    return text;
}

AsideOrder nextOrder(const AsideOrder& order) {
    return order.second < kLastCount ? AsideOrder{order.first, order.second + 1} : AsideOrder{order.first + 1, 0};
}

// The order of a name given now: the clock's second, or after the newest
// listed where the clock is not past it.
template <typename Listed>
AsideOrder orderNow(const Listed& listed) {
    AsideOrder order{std::max<long long>(0, static_cast<long long>(Clock::current().now().timeIntervalSince1970())), 0};
    for (const auto& [existing, path] : listed)
        if (existing >= order) order = nextOrder(existing);
    return order;
}

std::atomic<void (*)(int)> stepObserver{nullptr};

// After each name a move changed on the disk: counts it (none: not a move's).
void stepTaken(int* steps) {
    if (!steps) return;
    ++*steps;
    if (auto* observer = stepObserver.load()) observer(*steps);
}

// Whether something is under the name, whatever it is.
bool taken(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// rename(2) that never replaces a name that is taken (EEXIST).
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without it.
    if (taken(to)) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

// Removes a file set aside: its companions first, so that a removal cut short
// leaves the file, which is listed and removed again.
void removeSetAside(const std::string& path, int* steps) {
    std::error_code error;
    for (const char* companion : {"-wal", "-shm", ""}) {
        fs::remove(path + companion, error);
        stepTaken(steps);
    }
}

// Of the files set aside, the newest `keep` stay; the others are removed.
void removeBeyond(std::vector<std::pair<AsideOrder, std::string>>& aside, std::size_t keep, int* steps) {
    std::sort(aside.begin(), aside.end(), std::greater<>());
    for (std::size_t i = keep; i < aside.size(); ++i) removeSetAside(aside[i].second, steps);
}

// The files set aside beside `file` under `label`, with their order, unsorted.
std::vector<std::pair<AsideOrder, std::string>> listSetAside(const fs::path& file, std::string_view label,
                                                             std::error_code& error) {
    std::vector<std::pair<AsideOrder, std::string>> aside;
    const std::string name = file.filename().string() + std::string(label) + "-";
    fs::directory_iterator entry(file.parent_path(), error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const std::string candidate = entry->path().filename().string();
        if (!candidate.starts_with(name)) continue;
        if (auto order = asideOrder(std::string_view(candidate).substr(name.size())))
            aside.emplace_back(*order, entry->path().string());
    }
    return aside;
}

std::vector<std::pair<AsideOrder, std::string>> listSetAside(const fs::path& file, std::string_view label) {
    std::error_code ignored;
    return listSetAside(file, label, ignored);
}

constexpr const char* kRecordEnd = "end";
constexpr const char* kUnownedLabel = ".unowned";
constexpr std::size_t kUnownedKept = 2;

fs::path recordOf(const fs::path& file, std::string_view label) {
    return file.string() + std::string(label) + ".moving";
}

// What tells a file on the disk from another where a power cut, a chmod or a
// touch keep it and a restore or a copy does not: its inode on the file
// system the record is on (a device's number can change across a start), the
// inode's birth time (a removed file's inode given to a copy gets a new one)
// and, for a WAL, its header: magic, version, page size, checkpoint sequence
// and salts, new with each WAL. Never its size or times: a WAL is shorter
// after a power cut and still the same (SQLite ignores its torn tail), a
// chmod sets the change time. The database's own bytes are not read: closing
// a descriptor of it would drop the locks SQLite holds on it in this process.
struct Identity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long born = -1;                // nanoseconds; -1: not known
    std::optional<std::string> header;  // in hex, empty where there is none; a WAL's only
};

// A WAL's header; its last 8 bytes are checksums of the first 24.
constexpr std::size_t kWalHeaderBytes = 32;
constexpr std::size_t kWalHeaderCompared = 24;

// Whether `found` is the file `recorded` lists, on the file system `device`.
bool same(const std::optional<Identity>& found, const std::optional<Identity>& recorded, unsigned long long device) {
    return found && recorded && found->device == device && found->inode == recorded->inode &&
           (found->born < 0 || recorded->born < 0 || found->born == recorded->born) &&
           (!found->header || !recorded->header || *found->header == *recorded->header);
}

std::string hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xf];
    }
    return text;
}

// A WAL's header in hex ("" when it is shorter than one: SQLite reads no
// frame of it); nullopt when it cannot be read or `path` is another file now.
std::optional<std::string> walHeader(const std::string& path, const struct statx& info) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    unsigned char bytes[kWalHeaderBytes];
    struct stat opened {};
    const ssize_t read = ::fstat(descriptor, &opened) == 0 ? ::pread(descriptor, bytes, sizeof bytes, 0) : -1;
    ::close(descriptor);
    if (read < 0 || opened.st_ino != info.stx_ino || major(opened.st_dev) != info.stx_dev_major ||
        minor(opened.st_dev) != info.stx_dev_minor)
        return std::nullopt;
    if (static_cast<std::size_t>(read) < kWalHeaderBytes) return std::string();
    return hex(bytes, kWalHeaderCompared);
}

// A name's identity (with `wal`, its header); nullopt when it is not there or
// is no regular file.
std::optional<Identity> identity(const std::string& path, bool wal) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0 ||
        !S_ISREG(info.stx_mode))
        return std::nullopt;
    Identity found;
    found.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    found.inode = info.stx_ino;
    if (info.stx_mask & STATX_BTIME)
        found.born = static_cast<long long>(info.stx_btime.tv_sec) * 1'000'000'000 + info.stx_btime.tv_nsec;
    if (wal) found.header = walHeader(path, info);
    return found;
}

// The identity of a companion of kCompanions: only a WAL's header is read.
std::optional<Identity> companionIdentity(const std::string& file, std::size_t companion) {
    return identity(file + kCompanions[companion], companion == 1);
}

// The record of a move: its target's name, then for each of kCompanions the
// identity of the name moved ("<device> <inode> <birth, or -> <header in hex,
// . where there is none, or ->", "-" when there is none), then kRecordEnd.
// On the disk before it answers true.
bool writeRecord(const fs::path& record, const fs::path& target, const std::string& from, std::error_code& error) {
    std::string text = target.filename().string() + "\n";
    for (std::size_t i = 0; i < std::size(kCompanions); ++i) {
        if (const auto id = companionIdentity(from, i))
            text += std::to_string(id->device) + " " + std::to_string(id->inode) + " " +
                    (id->born < 0 ? "-" : std::to_string(id->born)) + " " +
                    (!id->header           ? "-"
                     : id->header->empty() ? "."
                                           : *id->header) +
                    "\n";
        else
            text += "-\n";
    }
    text += std::string(kRecordEnd) + "\n";
    const int descriptor = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = descriptor >= 0 &&
                   ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   ::fsync(descriptor) == 0;
    if (!written) error = std::error_code(errno, std::generic_category());
    if (descriptor >= 0) ::close(descriptor);
    if (!written) {
        ::unlink(record.c_str());
        return false;
    }
    orbis::syncFolder(record.parent_path());
    return true;
}

// A record read back: where to, and what was moved; nullopt when it is not
// whole (the process ended while writing it, before any rename), or not one
// moveAside writes: its target is no name a move of `file` under `label`
// gives, or a name is listed without all that tells it from another.
struct Record {
    std::string target;
    std::optional<Identity> moved[std::size(kCompanions)];
};

// One name of a record. An earlier version wrote "<device> <inode> <size>
// <modified> <changed> <first 64 bytes in hex, or .>": its WAL's header is
// the start of those bytes; its size and times are not compared.
std::optional<Identity> readIdentity(const std::string& line, bool wal) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(std::move(field));
    auto number = [](const std::string& text, auto& value) {
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size();
    };
    Identity id;
    if (fields.size() < 2 || !number(fields[0], id.device) || !number(fields[1], id.inode)) return std::nullopt;
    if (fields.size() == 4) {
        if (fields[2] != "-" && (!number(fields[2], id.born) || id.born < 0)) return std::nullopt;
        if (fields[3] == ".")
            id.header = std::string();
        else if (fields[3] != "-")
            id.header = fields[3];
        return id;
    }
    long long ignored = 0;
    if (fields.size() != 6 || !number(fields[2], ignored) || !number(fields[3], ignored) || !number(fields[4], ignored))
        return std::nullopt;
    if (wal) {
        const std::string& head = fields[5];
        id.header =
            head.size() >= 2 * kWalHeaderBytes && head != "." ? head.substr(0, 2 * kWalHeaderCompared) : std::string();
    }
    return id;
}

std::optional<Record> readRecord(const fs::path& record, const fs::path& file, std::string_view label) {
    std::ifstream in(record);
    Record read;
    const std::string name = file.filename().string() + std::string(label) + "-";
    if (!std::getline(in, read.target) || !read.target.starts_with(name) ||
        !asideOrder(std::string_view(read.target).substr(name.size())))
        return std::nullopt;
    for (std::size_t i = 0; i < std::size(kCompanions); ++i) {
        std::string line;
        if (!std::getline(in, line)) return std::nullopt;
        if (line == "-") continue;
        read.moved[i] = readIdentity(line, i == 1);
        if (!read.moved[i]) return std::nullopt;
    }
    std::string end;
    if (!std::getline(in, end) || end != kRecordEnd) return std::nullopt;
    return read;
}

// Moves a WAL that belongs to no file known apart ("<file>-wal.unowned-<order>",
// after the newest there, the last kUnownedKept kept), else removes it.
LeftApart moveApart(const fs::path& file, const fs::path& from, LeftApart::Found found) {
    LeftApart apart{from, {}, {}, found};
    const fs::path wal = file.string() + "-wal";
    auto unowned = listSetAside(wal, kUnownedLabel);
    AsideOrder order = orderNow(unowned);
    const std::string prefix = wal.string() + kUnownedLabel + "-";
    while (taken(prefix + orderSuffix(order))) order = nextOrder(order);
    const fs::path to = prefix + orderSuffix(order);
    if (renameNoReplace(from.string(), to.string()) == 0) {
        apart.to = to;
        removeBeyond(unowned, kUnownedKept - 1, nullptr);
        return apart;
    }
    if (!fs::remove(from, apart.error) && !apart.error)
        apart.error = std::make_error_code(std::errc::no_such_file_or_directory);
    return apart;
}

// Follows a move's record (on the file system `device`): the file while it
// is still under its name and none of the names it goes to is taken, a
// companion only where its file is now, whatever is under the file's name
// since. A WAL it lists left under the file's name beside another file is
// moved apart.
void followRecord(const Record& read, unsigned long long device, const fs::path& file, int* steps,
                  std::vector<LeftApart>& leftApart) {
    const std::string from = file.string();
    const std::string to = (file.parent_path() / read.target).string();
    auto is = [&](const std::string& name, std::size_t companion) {
        return same(companionIdentity(name, companion), read.moved[companion], device);
    };
    bool there = is(to, 0);
    if (!there && is(from, 0)) {
        bool free = true;
        for (const char* companion : kCompanions) free = free && !taken(to + companion);
        if (free && renameNoReplace(from, to) == 0) {
            stepTaken(steps);
            there = true;
        }
    }
    for (std::size_t i = 1; there && i < std::size(kCompanions); ++i) {
        if (is(from, i) && renameNoReplace(from + kCompanions[i], to + kCompanions[i]) == 0) stepTaken(steps);
    }
    orbis::syncFolder(file.parent_path());
    // The file under the name now is not the one the WAL was of.
    if (taken(from) && !is(from, 0) && is(from, 1)) {
        leftApart.push_back(moveApart(file, from + "-wal", LeftApart::Found::notItsFile));
        if (is(from, 2)) {
            std::error_code ignored;
            fs::remove(from + "-shm", ignored);
        }
    }
}

// Whether a database is under the name: an empty file is none (SQLite
// takes it for a new one, and drops the WAL beside it).
bool databaseThere(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && !(S_ISREG(info.st_mode) && info.st_size == 0);
}

}  // namespace

std::vector<fs::path> filesSetAside(const fs::path& file, std::string_view label, std::error_code& error) {
    auto aside = listSetAside(file, label, error);
    std::sort(aside.begin(), aside.end());
    std::vector<fs::path> files;
    files.reserve(aside.size());
    for (auto& [order, path] : aside) files.emplace_back(std::move(path));
    return files;
}

std::vector<fs::path> filesSetAside(const fs::path& file, std::string_view label) {
    std::error_code ignored;
    return filesSetAside(file, label, ignored);
}

MovedAside moveAside(const std::filesystem::path& file, std::string_view label, std::size_t keep) {
    const std::string prefix = file.string() + std::string(label) + "-";
    const bool limited = keep != std::numeric_limits<std::size_t>::max();
    std::vector<std::pair<AsideOrder, std::string>> aside;
    if (limited) aside = listSetAside(file, label);
    AsideOrder order = orderNow(aside);
    auto free = [&](const AsideOrder& at) {
        for (const char* companion : kCompanions)
            if (taken(prefix + orderSuffix(at) + companion)) return false;
        return true;
    };
    while (!free(order)) order = nextOrder(order);
    MovedAside moved{prefix + orderSuffix(order), {}};

    // The record first, then the file: when either cannot be written or
    // moved, nothing is. A companion that cannot follow takes the rest back,
    // so a file and its log stay together; one left behind by a process
    // ended in between follows at the next start (finishMovingAside).
    int steps = 0;
    const fs::path record = recordOf(file, label);
    if (!writeRecord(record, moved.file, file.string(), moved.error)) return moved;
    stepTaken(&steps);
    bool renamed[std::size(kCompanions)] = {};
    for (std::size_t i = 0; i < std::size(kCompanions); ++i) {
        const std::string from = file.string() + kCompanions[i];
        renamed[i] = renameNoReplace(from, moved.file.string() + kCompanions[i]) == 0;
        if (renamed[i]) stepTaken(&steps);
        if (renamed[i] || (i > 0 && errno == ENOENT)) continue;
        moved.error = std::error_code(errno, std::generic_category());
        while (i-- > 0)
            if (renamed[i]) renameNoReplace(moved.file.string() + kCompanions[i], file.string() + kCompanions[i]);
        orbis::syncFolder(file.parent_path());
        ::unlink(record.c_str());
        return moved;
    }
    // The renames are on the disk before the record goes.
    orbis::syncFolder(file.parent_path());
    ::unlink(record.c_str());
    stepTaken(&steps);

    if (!limited) return moved;
    // The new one is the last set aside; of the others, the newest stay.
    removeBeyond(aside, keep > 0 ? keep - 1 : 0, &steps);
    return moved;
}

std::vector<LeftApart> finishMovingAside(const fs::path& file, std::string_view label, std::size_t keep) {
    std::error_code error;
    std::vector<LeftApart> leftApart;
    int steps = 0;
    const fs::path record = recordOf(file, label);
    struct stat recordInfo {};
    bool followed = false;
    if (::lstat(record.c_str(), &recordInfo) == 0) {
        // Only what a record moveAside wrote names, where it is still the file moved.
        if (S_ISREG(recordInfo.st_mode))
            if (const std::optional<Record> read = readRecord(record, file, label)) {
                followRecord(*read, recordInfo.st_dev, file, &steps, leftApart);
                followed = true;
            }
        ::unlink(record.c_str());
        stepTaken(&steps);
    }
    if (!databaseThere(file.string())) {
        // No database, and no move or not of these: SQLite would take them
        // for a new database's, whichever database they were of.
        const LeftApart::Found found = followed ? LeftApart::Found::notListed : LeftApart::Found::noFile;
        for (const char* companion : {"-wal", "-shm"}) {
            const fs::path from = file.string() + companion;
            if (!taken(from.string())) continue;
            if (std::string_view(companion) == "-wal") {
                leftApart.push_back(moveApart(file, from, found));
                continue;
            }
            LeftApart apart{from, {}, {}, found};
            if (!fs::remove(from, apart.error) && !apart.error)
                apart.error = std::make_error_code(std::errc::no_such_file_or_directory);
            leftApart.push_back(std::move(apart));
        }
    }
    if (keep != std::numeric_limits<std::size_t>::max()) {
        auto listed = listSetAside(file, label);
        removeBeyond(listed, std::max<std::size_t>(keep, 1), nullptr);
    }
    // Companions whose file was removed: a WAL with frames is moved apart.
    const std::string name = file.filename().string() + std::string(label) + "-";
    std::vector<fs::path> orphans;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
        const std::string candidate = entry.path().filename().string();
        if (!candidate.starts_with(name)) continue;
        for (const std::string_view companion : {"-wal", "-shm"}) {
            if (!candidate.ends_with(companion)) continue;
            const std::string owner = candidate.substr(0, candidate.size() - companion.size());
            if (asideOrder(std::string_view(owner).substr(name.size())) &&
                !taken((file.parent_path() / owner).string()))
                orphans.push_back(entry.path());
        }
    }
    for (const fs::path& orphan : orphans) {
        if (orphan.string().ends_with("-wal") && fs::file_size(orphan, error) > kWalHeaderBytes && !error)
            leftApart.push_back(moveApart(file, orphan, LeftApart::Found::fileGone));
        else
            fs::remove(orphan, error);
    }
    return leftApart;
}

void setMoveAsideStepObserver(void (*observer)(int step)) {
    stepObserver.store(observer);
}

}  // namespace orbis::paths
