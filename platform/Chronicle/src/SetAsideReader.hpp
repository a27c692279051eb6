#pragma once
// Log databases set aside after damage, read where they are: the hold a read
// of the process takes on one, and the reader of what can still be read of it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LogDatabase.hpp"

namespace chronicle::detail {

// Ids first..last, both included.
using IdRange = std::pair<std::int64_t, std::int64_t>;

// A file set aside held by one read of the process for itself while this
// lives, where a WAL is beside it: the read may fold the WAL in, or read it
// with the WAL index in memory, which locks every other reader out. Another
// read of the process waits for it, once, for `wait` at most; past it, or
// where the file stands alone, it reads the file as it is, beside the others.
class SetAsideHold {
public:
    SetAsideHold(const std::filesystem::path& file, std::chrono::milliseconds wait);
    ~SetAsideHold();
    SetAsideHold(const SetAsideHold&) = delete;
    SetAsideHold& operator=(const SetAsideHold&) = delete;

    // Whether this read has the file to itself.
    bool alone() const { return held_; }
    // Whether it waited `wait` for another read that still holds the file.
    bool waitedInVain() const { return waitedInVain_; }

private:
    std::filesystem::path file_;
    bool held_ = false;
    bool waitedInVain_ = false;
};

// What can still be read of a log database set aside, on a connection that
// waits for no lock (a read of the process waits only for its SetAsideHold,
// which the caller takes). A file that stands alone is read unchanged (no
// lock taken, nothing made beside it, in any folder). A WAL beside it is
// folded in first where the read has the file to itself (`alone`) and the
// disk takes it; else it is read as it is, with the shared-memory file, or,
// where none can be made and the read has the file to itself, with the WAL
// index in memory. Rows are read leaf by leaf of the table's tree, so only
// the entries on damaged pages are lost (and all those under a damaged
// interior page).
class SetAsideReader {
public:
    SetAsideReader(const std::filesystem::path& path, bool alone);
    ~SetAsideReader();
    SetAsideReader(const SetAsideReader&) = delete;
    SetAsideReader& operator=(const SetAsideReader&) = delete;

    // Every entry that can be read after id `after`, in logged order. Answers
    // why the read stopped short for a cause other than damage (it could not
    // be opened, an I/O error, interrupt()); empty when it was read as far as
    // it can be.
    std::string each(std::int64_t after, const RowVisit& visit);
    // The ids the last each() passed over between two rows it read where a
    // read failed between them: the entries lost to damage (a jump in the
    // ids of a sound file is none).
    const std::vector<IdRange>& lost() const;
    // How many entries those are, each range at most what the pages found
    // damaged within it could hold; whether that bound cut the count.
    std::int64_t lostCount(bool* bounded = nullptr) const;
    // Whether its connection, open until it is destroyed, locks every other
    // reader out of the file (the WAL index in memory): the hold it was made
    // under is needed as long as it lives.
    bool keepsTheFileToItself() const;
    // Whether the file holds the row `id` as a read shows it, and whether
    // that is the entry `identifier`.
    enum class Holds { nothing, same, other };
    Holds holds(std::int64_t id, const std::string& identifier);

private:
    class Rows;
    std::unique_ptr<Rows> rows_;
};

}  // namespace chronicle::detail
