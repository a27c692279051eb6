#include "SetAsideReader.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <set>

#include "LogRows.hpp"
#include "Orbis/URLComponents.hpp"
#include "TablePages.hpp"

namespace chronicle::detail {
namespace {

constexpr const char* kSelectRange =
    "SELECT id, identifier, date, level, module, category, text, user_info, error_info, file, function, line,"
    " thread, stack_trace FROM entries WHERE id BETWEEN ? AND ? ORDER BY id";

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    return a > kMost - b ? kMost : a + b;
}

std::int64_t saturatingTimes(std::int64_t a, std::int64_t b) {
    return a != 0 && b > kMost / a ? kMost : a * b;
}

bool walBeside(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path.string() + "-wal", error);
    return !error && size > 0;
}

// The files set aside that a read of the process holds for itself.
struct Holders {
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::filesystem::path> files;
};

Holders& holders() {
    static auto* const all = new Holders();
    return *all;
}

// Moves the WAL left beside a file set aside into it, so that the file stands
// alone. Only where nothing else has the file open (no waiting) and the disk
// takes the pages; the WAL index stays in memory, so no room is needed for one.
bool foldWal(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    bool folded = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
        sqlite3_db_readonly(db, "main") == 0) {
        sqlite3_progress_handler(db, 256, endWhenInterrupted, nullptr);
        int logged = -1;
        int moved = -1;
        folded = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA schema_version", nullptr, nullptr, nullptr) ==
                     SQLITE_OK &&
                 sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logged, &moved) == SQLITE_OK &&
                 logged == moved;
    }
    sqlite3_close(db);
    return folded && !walBeside(path);
}

}  // namespace

SetAsideHold::SetAsideHold(const std::filesystem::path& file, std::chrono::milliseconds wait) : file_(file) {
    // A file that stands alone is read unchanged, by any number at once.
    if (!walBeside(file_)) return;
    Holders& all = holders();
    std::unique_lock lock(all.mutex);
    if (!all.released.wait_for(lock, wait, [&] { return all.files.count(file_) == 0 || !walBeside(file_); })) {
        waitedInVain_ = true;
        return;
    }
    // The read before folded the WAL in.
    if (!walBeside(file_)) return;
    held_ = all.files.insert(file_).second;
}

SetAsideHold::~SetAsideHold() {
    if (!held_) return;
    Holders& all = holders();
    {
        std::lock_guard lock(all.mutex);
        all.files.erase(file_);
    }
    all.released.notify_all();
}

// Reads what can still be read of a log database set aside, on a connection
// of its own that waits for no lock. The rows are read leaf by leaf of
// the table's tree (TablePages), each leaf one range of ids: a leaf that
// cannot be read costs its own rows only, whatever the ids around it, and a
// file of any ids takes one read a leaf. Of a leaf the read fails on that is
// sound itself (a damaged overflow page, a damaged page above it that the
// tree's walk passed), each row is read by its id. The ids between two rows
// read that none could be read of are counted as lost (the log's ids are
// consecutive), at most what the pages found damaged between them held.
class SetAsideReader::Rows {
public:
    using Visit = std::function<void(sqlite3_stmt*)>;

    Rows(const std::filesystem::path& path, bool alone) : path_(path) {
        open(alone);
        if (!db_) return;
        // As the connection reads it: with the WAL where it was not folded in.
        pages_ = std::make_unique<TablePages>(path);
        // Pages whose cells do not fit are damage, not rows; a file shorter
        // than its header says is read as far as it goes.
        sqlite3_exec(db_, "PRAGMA cell_size_check=ON; PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
        if (sqlite3_prepare_v2(db_, kSelectRange, -1, &select_.handle, nullptr) != SQLITE_OK) {
            noteFailure();
            return;
        }
        Statement root;
        if (sqlite3_prepare_v2(db_, "SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = 'entries'", -1,
                               &root.handle, nullptr) == SQLITE_OK &&
            sqlite3_step(root.handle) == SQLITE_ROW)
            root_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(sqlite3_column_int64(root.handle, 0), 0,
                                                                        std::numeric_limits<std::uint32_t>::max()));
    }
    ~Rows() { close(); }

    // Each row that can be read with an id after `after`, in order. Answers
    // why it stopped short, or empty.
    std::string each(std::int64_t after, const Visit& visit) {
        lost_.clear();
        within_.clear();
        damaged_ = {};
        readFailed_ = false;
        previous_ = after;
        if (!select_.handle) return failure_;
        const Visit counted = [&](sqlite3_stmt* row) {
            const std::int64_t id = sqlite3_column_int64(row, 0);
            if (previous_ > 0 && id > previous_ + 1 && readFailed_) {
                lost_.emplace_back(previous_ + 1, id - 1);
                within_.push_back(damaged_);
            }
            readFailed_ = false;
            damaged_ = {};
            previous_ = id;
            visit(row);
        };
        pages_->walk(root_, after + 1, kHighestId, [&](const TablePages::Span& span) {
            readSpan(span, counted);
            return failure_.empty();
        });
        return failure_;
    }

    const std::vector<IdRange>& lost() const { return lost_; }

    bool keepsTheFileToItself() const { return alone_; }

    std::int64_t lostCount(bool* bounded) const {
        std::int64_t count = 0;
        bool cut = false;
        if (lost_.empty()) {
            if (bounded) *bounded = false;
            return 0;
        }
        const std::int64_t perPage = pages_->rowsPerPage();
        for (std::size_t i = 0; i < lost_.size(); ++i) {
            const std::int64_t ids = lost_[i].second - lost_[i].first + 1;
            const Damaged& damaged = within_[i];
            std::int64_t most = saturatingAdd(damaged.rows, saturatingTimes(damaged.leaves, perPage));
            if (damaged.trees > 0) most = saturatingAdd(most, saturatingTimes(pages_->pagesNotReached(), perPage));
            cut = cut || ids > most;
            count = saturatingAdd(count, std::min(ids, most));
        }
        if (bounded) *bounded = cut;
        return count;
    }

    SetAsideReader::Holds holds(std::int64_t id, const std::string& identifier) {
        using Holds = SetAsideReader::Holds;
        if (!select_.handle) return Holds::nothing;
        if (!lookup_.handle && sqlite3_prepare_v2(db_, "SELECT identifier FROM entries WHERE id = ?", -1,
                                                  &lookup_.handle, nullptr) != SQLITE_OK)
            return Holds::nothing;
        sqlite3_reset(lookup_.handle);
        sqlite3_bind_int64(lookup_.handle, 1, id);
        if (sqlite3_step(lookup_.handle) != SQLITE_ROW) return Holds::nothing;
        return columnText(lookup_.handle, 0) == identifier ? Holds::same : Holds::other;
    }

private:
    // What a read found damaged since the last row it read: rows of sound
    // leaves, leaves, and interior pages (what is under one is not known).
    struct Damaged {
        std::int64_t rows = 0;
        std::int64_t leaves = 0;
        std::int64_t trees = 0;
    };

    // How the file is read: unchanged where it stands alone or its WAL can
    // be folded in; else with its WAL, through the shared-memory file, or,
    // where none can be made and the read has the file to itself, with the
    // WAL index in memory.
    void open(bool alone) {
        std::error_code error;
        // Not opened at all: a FIFO would block the open.
        if (!std::filesystem::is_regular_file(path_, error)) {
            failure_ = "it is not a file";
            return;
        }
        if (!walBeside(path_) || (alone && foldWal(path_))) {
            const std::string uri = "file:" + orbis::percentEncoding::encodePath(path_.string()) + "?immutable=1";
            openWith(uri.c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
            return;
        }
        if (openWith(path_.c_str(), SQLITE_OPEN_READONLY) &&
            sqlite3_exec(db_, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK)
            return;
        if (db_) failure_ = errorText(db_);
        close();
        if (!alone) return;
        // Opened for writing only to keep the WAL index in memory; queries
        // only, and no checkpoint on close.
        failure_.clear();
        if (!openWith(path_.c_str(), SQLITE_OPEN_READWRITE)) return;
        alone_ = true;
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA query_only=ON", nullptr, nullptr, nullptr);
    }

    // The rows of one span of the tree from the first id not read yet. Where
    // the read fails, the leaf's own ids say which rows are left: none when it
    // failed on the next leaf, past its last row.
    void readSpan(const TablePages::Span& span, const Visit& visit) {
        std::int64_t from = std::max(span.first, previous_ + 1);
        if (from > span.last || read(from, span.last, visit) || !failure_.empty()) return;
        if (span.kind == TablePages::Span::Kind::tree) {
            ++damaged_.trees;
            readFailed_ = true;
            return;
        }
        const std::optional<std::vector<std::int64_t>> ids = pages_->leafIds(span.page);
        if (!ids) {
            ++damaged_.leaves;
            readFailed_ = true;
            return;
        }
        for (const std::int64_t id : *ids) {
            if (id < from || id > span.last) continue;
            std::int64_t at = id;
            if (read(at, id, visit)) continue;
            if (!failure_.empty()) return;
            ++damaged_.rows;
            readFailed_ = true;
        }
    }

    // Visits the rows of [from, to] in order, `from` following them; false when
    // a row could not be read (`from` is then the first id not read).
    bool read(std::int64_t& from, std::int64_t to, const Visit& visit) {
        sqlite3_reset(select_.handle);
        sqlite3_bind_int64(select_.handle, 1, from);
        sqlite3_bind_int64(select_.handle, 2, to);
        int status;
        while ((status = sqlite3_step(select_.handle)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(select_.handle, 0);
            if (id < from || id > to) continue;  // not a row of this range: damage read as one
            visit(select_.handle);
            if (id == to) return true;
            from = id + 1;
        }
        if (status != SQLITE_DONE) noteFailure();
        return status == SQLITE_DONE;
    }

    // A failure that is no damage ends the read, named.
    void noteFailure() {
        if (!failure_.empty()) return;
        const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
        if (!isReadFailure(code)) return;
        failure_ = db_ ? errorText(db_) : sqlite3_errstr(code);
    }

    bool openWith(const char* name, int flags) {
        const int status = sqlite3_open_v2(name, &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (status == SQLITE_OK) {
            // Never waits for a lock: what holds one is another process, or
            // a read of this one that waited for the hold in vain.
            sqlite3_progress_handler(db_, 256, endWhenInterrupted, nullptr);
            return true;
        }
        failure_ = db_ ? errorText(db_) : sqlite3_errstr(status);
        close();
        return false;
    }

    void close() {
        sqlite3_finalize(select_.handle);
        select_.handle = nullptr;
        sqlite3_finalize(lookup_.handle);
        lookup_.handle = nullptr;
        sqlite3_close(db_);
        db_ = nullptr;
    }

    std::filesystem::path path_;
    std::unique_ptr<TablePages> pages_;
    // Whether it reads the WAL with its index in memory, which locks every
    // other reader out while the connection lives.
    bool alone_ = false;
    std::uint32_t root_ = 0;
    sqlite3* db_ = nullptr;
    Statement select_;
    Statement lookup_;
    std::string failure_;
    std::vector<IdRange> lost_;
    // What was found damaged within each range of lost_.
    std::vector<Damaged> within_;
    // Since the last row visited: what was found damaged, and whether a read failed.
    Damaged damaged_;
    bool readFailed_ = false;
    // The id of the last row visited (or where each() started).
    std::int64_t previous_ = 0;
};

SetAsideReader::SetAsideReader(const std::filesystem::path& path, bool alone)
    : rows_(std::make_unique<Rows>(path, alone)) {}

SetAsideReader::~SetAsideReader() = default;

std::string SetAsideReader::each(std::int64_t after, const RowVisit& visit) {
    return rows_->each(after, [&](sqlite3_stmt* row) { visit(sqlite3_column_int64(row, 0), entryFromRow(row)); });
}

const std::vector<IdRange>& SetAsideReader::lost() const {
    return rows_->lost();
}

std::int64_t SetAsideReader::lostCount(bool* bounded) const {
    return rows_->lostCount(bounded);
}

bool SetAsideReader::keepsTheFileToItself() const {
    return rows_->keepsTheFileToItself();
}

SetAsideReader::Holds SetAsideReader::holds(std::int64_t id, const std::string& identifier) {
    return rows_->holds(id, identifier);
}

}  // namespace chronicle::detail
