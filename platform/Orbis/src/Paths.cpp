#include "Orbis/Paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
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
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
void ensureFolder(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "orbis: cannot create folder %s: %s\n", partial.c_str(), std::strerror(errno));
            return;
        }
    }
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
    ensureFolder(root);
    return root;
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

// The order of a name set aside: "<seconds>" or "<seconds>-<n>"; nullopt for
// other names (a companion's among them).
std::optional<std::pair<long long, long long>> asideOrder(std::string_view suffix) {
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

using AsideOrder = std::pair<long long, long long>;

std::atomic<void (*)(int)> stepObserver{nullptr};

// After each name a move changed on the disk: counts it (none: not a move's).
void stepTaken(int* steps) {
    if (!steps) return;
    ++*steps;
    if (auto* observer = stepObserver.load()) observer(*steps);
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
std::vector<std::pair<AsideOrder, std::string>> listSetAside(const fs::path& file, std::string_view label) {
    std::vector<std::pair<AsideOrder, std::string>> aside;
    const std::string name = file.filename().string() + std::string(label) + "-";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
        const std::string candidate = entry.path().filename().string();
        if (!candidate.starts_with(name)) continue;
        if (auto order = asideOrder(std::string_view(candidate).substr(name.size())))
            aside.emplace_back(*order, entry.path().string());
    }
    return aside;
}

constexpr const char* kRecordEnd = "end";
constexpr const char* kUnownedLabel = ".unowned";
constexpr std::size_t kUnownedKept = 2;

fs::path recordOf(const fs::path& file, std::string_view label) {
    return file.string() + std::string(label) + ".moving";
}

// A name's identity on the disk; nullopt when it is not there.
std::optional<std::pair<dev_t, ino_t>> identity(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

// What a folder's names are is on the disk once this returns.
void syncFolder(const fs::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

// The record of a move: its target's name, then for each of kCompanions the
// identity of the name moved ("-" when there is none), then kRecordEnd. On
// the disk before it answers true.
bool writeRecord(const fs::path& record, const fs::path& target, const std::string& from, std::error_code& error) {
    std::string text = target.filename().string() + "\n";
    for (const char* companion : kCompanions) {
        const auto id = identity(from + companion);
        text += id ? std::to_string(id->first) + " " + std::to_string(id->second) + "\n" : "-\n";
    }
    text += std::string(kRecordEnd) + "\n";
    const int descriptor = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = descriptor >= 0 &&
                   ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   ::fsync(descriptor) == 0;
    if (!written) error = std::error_code(errno, std::generic_category());
    if (descriptor >= 0) ::close(descriptor);
    if (!written) {
        ::unlink(record.c_str());
        return false;
    }
    syncFolder(record.parent_path());
    return true;
}

// A record read back: where to, and what was moved; nullopt when it is not
// whole (the process ended while writing it, before any rename).
struct Record {
    std::string target;
    std::optional<std::pair<dev_t, ino_t>> moved[std::size(kCompanions)];
};

std::optional<Record> readRecord(const fs::path& record) {
    std::ifstream in(record);
    Record read;
    if (!std::getline(in, read.target) || read.target.empty() || read.target.find('/') != std::string::npos)
        return std::nullopt;
    for (auto& moved : read.moved) {
        std::string line;
        if (!std::getline(in, line)) return std::nullopt;
        if (line == "-") continue;
        unsigned long long device = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line.c_str(), "%llu %llu", &device, &inode) != 2) return std::nullopt;
        moved = std::pair{static_cast<dev_t>(device), static_cast<ino_t>(inode)};
    }
    std::string end;
    if (!std::getline(in, end) || end != kRecordEnd) return std::nullopt;
    return read;
}

}  // namespace

std::vector<fs::path> filesSetAside(const fs::path& file, std::string_view label) {
    auto aside = listSetAside(file, label);
    std::sort(aside.begin(), aside.end());
    std::vector<fs::path> files;
    files.reserve(aside.size());
    for (auto& [order, path] : aside) files.emplace_back(std::move(path));
    return files;
}

MovedAside moveAside(const std::filesystem::path& file, std::string_view label, std::size_t keep) {
    using Order = AsideOrder;
    const std::string prefix = file.string() + std::string(label) + "-";
    const bool limited = keep != std::numeric_limits<std::size_t>::max();
    std::error_code error;
    std::vector<std::pair<Order, std::string>> aside;
    if (limited) aside = listSetAside(file, label);
    Order order{
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count(),
        0};
    // After the newest name, when the clock is behind it.
    for (const auto& [existing, path] : aside)
        if (existing >= order) order = {existing.first, existing.second + 1};
    auto nameFor = [&](const Order& at) {
        return fs::path(prefix + std::to_string(at.first) + (at.second ? "-" + std::to_string(at.second) : ""));
    };
    MovedAside moved{nameFor(order), {}};
    while (fs::exists(moved.file, error)) moved.file = nameFor({order.first, ++order.second});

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
        renamed[i] = ::rename(from.c_str(), (moved.file.string() + kCompanions[i]).c_str()) == 0;
        if (renamed[i]) stepTaken(&steps);
        if (renamed[i] || (i > 0 && errno == ENOENT)) continue;
        moved.error = std::error_code(errno, std::generic_category());
        while (i-- > 0)
            if (renamed[i])
                ::rename((moved.file.string() + kCompanions[i]).c_str(), (file.string() + kCompanions[i]).c_str());
        syncFolder(file.parent_path());
        ::unlink(record.c_str());
        return moved;
    }
    // The renames are on the disk before the record goes.
    syncFolder(file.parent_path());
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
    if (fs::exists(fs::symlink_status(record, error))) {
        // Only what the record names, where it is still the file moved.
        if (const std::optional<Record> read = readRecord(record)) {
            const std::string to = (file.parent_path() / read->target).string();
            for (std::size_t i = 0; i < std::size(kCompanions); ++i) {
                const std::string from = file.string() + kCompanions[i];
                if (read->moved[i] && identity(from) == read->moved[i] && !identity(to + kCompanions[i]) &&
                    ::rename(from.c_str(), (to + kCompanions[i]).c_str()) == 0)
                    stepTaken(&steps);
            }
            syncFolder(file.parent_path());
        }
        ::unlink(record.c_str());
        stepTaken(&steps);
    }
    if (!fs::exists(fs::symlink_status(file, error))) {
        // No database and no move: SQLite would take these for a new
        // database's, whichever database they were of.
        for (const char* companion : {"-wal", "-shm"}) {
            const fs::path from = file.string() + companion;
            if (!fs::exists(fs::symlink_status(from, error))) continue;
            LeftApart apart{from, {}, {}};
            if (std::string_view(companion) == "-wal") {
                // Named as a file set aside is, the newest few kept.
                auto unowned = listSetAside(from, kUnownedLabel);
                const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count();
                const std::string prefix = from.string() + kUnownedLabel + "-" + std::to_string(seconds);
                fs::path to = prefix;
                for (int n = 1; fs::exists(fs::symlink_status(to, error)); ++n) to = prefix + "-" + std::to_string(n);
                if (::rename(from.c_str(), to.c_str()) == 0) {
                    apart.to = to;
                    removeBeyond(unowned, kUnownedKept - 1, nullptr);
                }
            }
            if (apart.to.empty() && !fs::remove(from, apart.error) && !apart.error)
                apart.error = std::make_error_code(std::errc::no_such_file_or_directory);
            leftApart.push_back(std::move(apart));
        }
    }
    if (keep != std::numeric_limits<std::size_t>::max()) {
        auto listed = listSetAside(file, label);
        removeBeyond(listed, std::max<std::size_t>(keep, 1), nullptr);
    }
    // Companions whose file was removed.
    const std::string name = file.filename().string() + std::string(label) + "-";
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
        const std::string candidate = entry.path().filename().string();
        if (!candidate.starts_with(name)) continue;
        for (const std::string_view companion : {"-wal", "-shm"}) {
            if (!candidate.ends_with(companion)) continue;
            const std::string owner = candidate.substr(0, candidate.size() - companion.size());
            if (asideOrder(std::string_view(owner).substr(name.size())) &&
                !fs::exists(fs::symlink_status(file.parent_path() / owner, error)))
                fs::remove(entry.path(), error);
        }
    }
    return leftApart;
}

void setMoveAsideStepObserver(void (*observer)(int step)) {
    stepObserver.store(observer);
}

}  // namespace orbis::paths
