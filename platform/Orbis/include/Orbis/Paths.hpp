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
// Whether this process made the data root `root` (it was missing when
// dataRoot() first answered it).
bool madeDataRoot(const std::filesystem::path& root);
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
// under one name, "<file><label>-<seconds since 1970>" ("...-<nnn>" when that
// is taken; the seconds in ten digits, the count in three, so that the names
// sort as the files were set aside). Never onto a name that is taken. With a
// `keep`, the names follow the order files were set aside in whatever the
// clock (Clock::current) says (under a clock behind the newest name, the new
// one is named after it), and of the files set aside under that label the
// last `keep` stay, the new one always; older ones (and their companions)
// are removed. A record of the move ("<file><label>.moving": where to, and
// which files, each by what a power cut, a chmod or a touch keep: its inode,
// the inode's birth and a WAL's header, never a size or a time) is on the disk from before the first rename to after
// the last, so that finishMovingAside finishes this move and no other.
MovedAside moveAside(const std::filesystem::path& file, std::string_view label,
                     std::size_t keep = std::numeric_limits<std::size_t>::max());

// The files moveAside set aside beside `file` under `label` (not their
// companions), in the order they were set aside. `error`: why the folder
// could not be listed (then the files listed are those found before).
std::vector<std::filesystem::path> filesSetAside(const std::filesystem::path& file, std::string_view label);
std::vector<std::filesystem::path> filesSetAside(const std::filesystem::path& file, std::string_view label,
                                                 std::error_code& error);

// A WAL (or shared-memory file) finishMovingAside found that belongs to no
// file known, and folded into none: under the file's name with no file (or
// an empty one) and no move of one (noFile); a move's, left under the file's
// name beside another file than the one moved (notItsFile); a WAL with frames
// beside a file set aside that is gone (fileGone); under the file's name with
// no file after a move was finished, and not one the move lists (notListed).
struct LeftApart {
    enum class Found { noFile, notItsFile, fileGone, notListed };
    std::filesystem::path from;
    // Where it was moved ("<file>-wal.unowned-<seconds>", named after the
    // newest there as files set aside are; the last two stay); empty when it
    // was removed (a shared-memory file holds nothing of its own).
    std::filesystem::path to;
    std::error_code error;  // why neither could be done
    Found found = Found::noFile;
};

// Finishes what a moveAside cut short (the process ended in the middle) left
// on the disk, from its record only, where the record is a regular file
// naming a name moveAside gives. Each name follows only while it is still
// the file the record lists (its inode on the record's file system, the
// inode's birth, a WAL's header): the file while none of the names it and
// its companions go to is taken, a companion only where its file is now
// (whatever is under the file's name since); what does not follow stays
// where it is. Then the record goes. Answers what it moved apart or removed
// (LeftApart): a WAL the record lists left beside another file, and, with
// `file` gone (or empty: SQLite would drop a WAL beside it), the companions
// under its name. With a `keep`, only the last
// `keep` files set aside stay. Companions whose file set aside is gone are
// removed, but a WAL with frames is moved apart and answered.
std::vector<LeftApart> finishMovingAside(const std::filesystem::path& file, std::string_view label,
                                         std::size_t keep = std::numeric_limits<std::size_t>::max());

// For tests: called after each name moveAside or finishMovingAside writes,
// renames or removes, counting from 1 in each call (moveAside: its record,
// the file, its companions, the record's removal, then what it removes;
// finishMovingAside: each name it renames, then the record's removal).
void setMoveAsideStepObserver(void (*observer)(int step));

}  // namespace orbis::paths
