#pragma once
// Where state lives. Everything is below one data root: $VITRINE_HOME, else
// $XDG_DATA_HOME/vitrine, else ~/.local/share/vitrine. Each accessor creates
// its folder (mode 0700) when missing.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

namespace orbis::paths {

std::filesystem::path dataRoot();
std::filesystem::path applicationSupport();  // <root>/Library/Application Support
std::filesystem::path preferences();         // <root>/Library/Preferences
std::filesystem::path caches();              // <root>/Library/Caches
std::filesystem::path temporary();           // <root>/tmp
std::filesystem::path documents();           // <root>/Documents
std::filesystem::path configuration();       // <root>/Configuration (provisioned files, secrets)
std::filesystem::path logs();                // <root>/Library/Logs

// What moveAside did: the name the file was set aside under, or why it could
// not be moved (then nothing was; `file` is the name it was to get).
struct MovedAside {
    std::filesystem::path file;
    std::error_code error;
    explicit operator bool() const { return !error; }
};

// Renames a database file and its WAL companions ("-wal", "-shm") beside it
// under one name, "<file><label>-<seconds since 1970>" ("...-<n>" when that
// is taken). With a `keep`, the names follow the order files were set aside
// in whatever the clock says (under a clock behind the newest name, the new
// one is named after it), and of the files set aside under that label the
// last `keep` stay, the new one always; older ones (and their companions)
// are removed.
MovedAside moveAside(const std::filesystem::path& file, std::string_view label,
                     std::size_t keep = std::numeric_limits<std::size_t>::max());

// The files moveAside set aside beside `file` under `label` (not their
// companions), in the order they were set aside.
std::vector<std::filesystem::path> filesSetAside(const std::filesystem::path& file, std::string_view label);

// Finishes what a moveAside cut short (the process ended in the middle) left
// on the disk: with `file` gone, its companions still there follow the file
// set aside last when it has none of its own; with a `keep`, only the last
// `keep` files set aside stay; companions whose file was removed go.
void finishMovingAside(const std::filesystem::path& file, std::string_view label,
                       std::size_t keep = std::numeric_limits<std::size_t>::max());

// For tests: called after each name moveAside renames or removes, counting
// from 1 in each call (the file, its companions, then what it removes).
void setMoveAsideStepObserver(void (*observer)(int step));

}  // namespace orbis::paths
