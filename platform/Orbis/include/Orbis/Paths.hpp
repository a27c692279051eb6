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
// are removed. A record of the move ("<file><label>.moving": where to, and
// which files) is on the disk from before the first rename to after the
// last, so that finishMovingAside finishes this move and no other.
MovedAside moveAside(const std::filesystem::path& file, std::string_view label,
                     std::size_t keep = std::numeric_limits<std::size_t>::max());

// The files moveAside set aside beside `file` under `label` (not their
// companions), in the order they were set aside.
std::vector<std::filesystem::path> filesSetAside(const std::filesystem::path& file, std::string_view label);

// What finishMovingAside found under the file's name that no move of it
// left: a WAL (or shared-memory file) with no database and no record of a
// move, which belongs to no file known.
struct LeftApart {
    std::filesystem::path from;
    // Where it was moved ("<file>-wal.unowned-<seconds>"); empty when
    // it was removed (a shared-memory file holds nothing of its own).
    std::filesystem::path to;
    std::error_code error;  // why neither could be done
};

// Finishes what a moveAside cut short (the process ended in the middle) left
// on the disk, from its record only: the names the record lists that are
// still under the file's name, and are still the files it lists, follow to
// where it says; then the record goes. With `file` gone and no record, a
// companion still under its name is no move's: it is folded into nothing,
// but moved apart (the last `keep` of those stay) or removed, and answered.
// With a `keep`, only the last `keep` files set aside stay; companions whose
// file was removed go.
std::vector<LeftApart> finishMovingAside(const std::filesystem::path& file, std::string_view label,
                                         std::size_t keep = std::numeric_limits<std::size_t>::max());

// For tests: called after each name moveAside or finishMovingAside writes,
// renames or removes, counting from 1 in each call (moveAside: its record,
// the file, its companions, the record's removal, then what it removes;
// finishMovingAside: each name it renames, then the record's removal).
void setMoveAsideStepObserver(void (*observer)(int step));

}  // namespace orbis::paths
