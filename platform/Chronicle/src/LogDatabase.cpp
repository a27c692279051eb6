#include "LogDatabase.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogFormat.hpp"

namespace chronicle::detail {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries ("
    " id INTEGER PRIMARY KEY,"
    " identifier TEXT NOT NULL,"
    " date REAL NOT NULL,"  // seconds since 2001-01-01 00:00:00 UTC
    " level TEXT NOT NULL,"
    " module TEXT NOT NULL,"
    " category TEXT,"
    " text TEXT NOT NULL,"
    " user_info TEXT,"   // JSON object
    " error_info TEXT,"  // JSON object
    " file TEXT NOT NULL,"
    " function TEXT NOT NULL,"
    " line INTEGER NOT NULL,"
    " thread TEXT NOT NULL,"
    " stack_trace TEXT)";

// The id is bound only where the file's ids must jump (continueAfter); NULL
// takes SQLite's next.
constexpr const char* kInsert =
    "INSERT INTO entries (id, identifier, date, level, module, category, text, user_info, error_info, file,"
    " function, line, thread, stack_trace) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kSelect =
    "SELECT id, identifier, date, level, module, category, text, user_info, error_info, file, function, line,"
    " thread, stack_trace FROM entries WHERE id > ? ORDER BY id";

constexpr const char* kSelectRange =
    "SELECT id, identifier, date, level, module, category, text, user_info, error_info, file, function, line,"
    " thread, stack_trace FROM entries WHERE id BETWEEN ? AND ? ORDER BY id";

// While set, every statement of the log ends (interruptAll).
std::atomic<bool> interrupted{false};

// The log's open connections, for interruptAll: sqlite3_interrupt also ends
// a checkpoint, which the progress handler never sees.
std::mutex connectionsMutex;
std::set<sqlite3*>& connections() {
    static auto* const open = new std::set<sqlite3*>();
    return *open;
}

void track(sqlite3* db) {
    std::lock_guard lock(connectionsMutex);
    connections().insert(db);
    if (interrupted.load(std::memory_order_relaxed)) sqlite3_interrupt(db);
}

// Before the connection is closed.
void untrack(sqlite3* db) {
    std::lock_guard lock(connectionsMutex);
    connections().erase(db);
}

int endWhenInterrupted(void*) {
    return interrupted.load(std::memory_order_relaxed) ? 1 : 0;
}

// Waits for a lock in steps of 10 ms, for 2 s at most, unless interrupted.
int waitForLock(void*, int tries) {
    if (interrupted.load(std::memory_order_relaxed) || tries >= 200) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

void watchForInterrupt(sqlite3* db) {
    sqlite3_progress_handler(db, 256, endWhenInterrupted, nullptr);
    sqlite3_busy_handler(db, waitForLock, nullptr);
}

// Finalizes a statement on scope exit.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindOptionalText(sqlite3_stmt* statement, int index, const std::string* text) {
    if (text) {
        bindText(statement, index, *text);
    } else {
        sqlite3_bind_null(statement, index);
    }
}

std::string columnText(sqlite3_stmt* statement, int index) {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return text ? std::string(text, sqlite3_column_bytes(statement, index)) : std::string();
}

bool columnIsNull(sqlite3_stmt* statement, int index) {
    return sqlite3_column_type(statement, index) == SQLITE_NULL;
}

// An entry from a row of kSelect or kSelectRange.
LogEntry entryFromRow(sqlite3_stmt* row) {
    LogEntry entry;
    entry.identifier = columnText(row, 1);
    entry.date = bedrock::Date{sqlite3_column_double(row, 2)};
    entry.level = logLevelFromRawValue(columnText(row, 3)).value_or(LogLevel::info);
    entry.module = columnText(row, 4);
    if (!columnIsNull(row, 5)) entry.category = LogCategory{columnText(row, 5)};
    entry.text = columnText(row, 6);
    if (!columnIsNull(row, 7)) entry.userInfo = dictionaryFromJSON(columnText(row, 7));
    if (!columnIsNull(row, 8)) entry.errorInfo = dictionaryFromJSON(columnText(row, 8));
    entry.file = columnText(row, 9);
    entry.function = columnText(row, 10);
    entry.line = static_cast<int>(sqlite3_column_int64(row, 11));
    entry.thread = columnText(row, 12);
    entry.stackTrace = columnText(row, 13);
    return entry;
}

// A failure of a read that is no damage of the file: reading it again may do better.
bool isReadFailure(int code) {
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
        case SQLITE_RANGE:
        case SQLITE_ERROR:  // no table of entries: a file that holds none
            return false;
        case SQLITE_IOERR:
            // A file shorter than its header says is damage.
            return code != SQLITE_IOERR_SHORT_READ;
        default:
            return true;
    }
}

// SQLite's message, with the system's error where a file could not be
// opened ("unable to open database file: Too many open files"). (Other
// failures may leave an older error there.)
std::string errorText(sqlite3* db) {
    std::string text = sqlite3_errmsg(db);
    if (const int cause = sqlite3_system_errno(db);
        cause != 0 && (sqlite3_extended_errcode(db) & 0xff) == SQLITE_CANTOPEN)
        text += std::string(": ") + std::strerror(cause);
    return text;
}

// A path as a URI filename's path: every byte outside the unreserved ones
// and "/" percent-encoded.
std::string uriPath(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri;
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xf];
        }
    }
    return uri;
}

bool walBeside(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path.string() + "-wal", error);
    return !error && size > 0;
}

// A file set aside held alone by this process while it lives: a fold of its
// WAL, or a read with the WAL index in memory. Another of the process waits
// for it, for a while (past it, the file is found locked), rather than find
// the file locked, or fold the WAL under a read.
class AloneHold {
public:
    explicit AloneHold(std::filesystem::path path) : path_(std::move(path)) {
        Holders& holders = all();
        std::unique_lock lock(holders.mutex);
        holders.released.wait_for(lock, kWait, [&] { return holders.files.count(path_) == 0; });
        held_ = holders.files.insert(path_).second;
    }
    ~AloneHold() {
        if (!held_) return;
        Holders& holders = all();
        {
            std::lock_guard lock(holders.mutex);
            holders.files.erase(path_);
        }
        holders.released.notify_all();
    }
    AloneHold(const AloneHold&) = delete;
    AloneHold& operator=(const AloneHold&) = delete;

private:
    static constexpr std::chrono::seconds kWait{30};
    struct Holders {
        std::mutex mutex;
        std::condition_variable released;
        std::set<std::filesystem::path> files;
    };
    static Holders& all() {
        static auto* const holders = new Holders();
        return *holders;
    }

    std::filesystem::path path_;
    bool held_ = false;
};

// Moves the WAL left beside a file set aside into it, so that the file stands
// alone. Only where nothing else has the file open (no waiting) and the disk
// takes the pages; the WAL index stays in memory, so no room is needed for one.
// A read of the process beside it waits for it, and then finds the file
// standing alone.
bool foldWal(const std::filesystem::path& path) {
    const AloneHold alone(path);
    if (!walBeside(path)) return true;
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

// A connection to `path`, or LogDatabaseError saying why there is none.
sqlite3* openOrThrow(const std::filesystem::path& path, int flags) {
    sqlite3* db = nullptr;
    const int status = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (status == SQLITE_OK) return db;
    std::string message = db ? errorText(db) : sqlite3_errstr(status);
    const int code = db ? sqlite3_extended_errcode(db) : status;
    sqlite3_close(db);
    throw LogDatabaseError(message, code);
}
}  // namespace

// Reads what can still be read of a log database set aside, on a connection
// of its own that never waits for a lock. A file that stands alone (its WAL
// folded in at its close, or here) is read unchanged (SQLite's immutable
// files): no lock, nothing made beside it, in any folder. A WAL that cannot
// be folded in is read as SQLite reads one, with the shared-memory file;
// where that cannot be made (no room), the WAL index is kept in memory, which
// holds the file for this connection alone while it reads. Past a range that
// fails, ids further on are tried at growing distances, so a damaged end costs
// a few steps, and the first id from which a read succeeds is found by halves
// between the last two tried; the ids skipped are then read by halves, down to
// single ids, so only rows on damaged pages are lost (before the first row
// read, where ids may not exist at all, they are not). Reading by halves
// takes at most about two reads for each row the file's pages could hold:
// ids far apart around damage would take as many reads as ids between them.
// The ids between two rows read that none could be read of are counted as
// lost: the log's ids are consecutive.
class SetAsideReader::Rows {
public:
    using Visit = std::function<void(sqlite3_stmt*)>;

    explicit Rows(const std::filesystem::path& path) : path_(path) {
        std::error_code error;
        // Not opened at all: a FIFO would block the open.
        if (!std::filesystem::is_regular_file(path, error)) {
            failure_ = "it is not a file";
            return;
        }
        regular_ = true;
        if (!walBeside(path) || foldWal(path)) {
            const std::string uri = "file:" + uriPath(path) + "?immutable=1";
            openWith(uri.c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        } else {
            // Not while another read of the process holds the file alone: it
            // would be found locked.
            auto alone = std::make_unique<AloneHold>(path);
            if (!openWith(path.c_str(), SQLITE_OPEN_READONLY) ||
                sqlite3_exec(db_, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
                // No shared-memory file can be made: the WAL index in memory.
                // Opened for writing only for that; queries only, and no
                // checkpoint on close.
                close();
                failure_.clear();
                if (openWith(path.c_str(), SQLITE_OPEN_READWRITE)) {
                    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
                    sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA query_only=ON", nullptr, nullptr, nullptr);
                    alone_ = std::move(alone);
                }
            }
        }
        if (!db_) return;
        // Pages whose cells do not fit are damage, not rows; a file shorter
        // than its header says is read as far as it goes.
        sqlite3_exec(db_, "PRAGMA cell_size_check=ON; PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
        if (sqlite3_prepare_v2(db_, kSelectRange, -1, &select_.handle, nullptr) != SQLITE_OK) noteFailure();
    }
    ~Rows() { close(); }

    // Each row that can be read with an id after `after`, in order. Answers
    // why it stopped short, or empty.
    std::string each(std::int64_t after, const Visit& visit) {
        lost_.clear();
        rowsRead_ = 0;
        // Reading ids one by one takes two reads an id: enough for every
        // row the file could hold.
        splitsLeft_ = 2 * mostRows() + (1 << 16);
        std::int64_t previous = after;
        if (select_.handle)
            eachRow(after, [&](sqlite3_stmt* row) {
                const std::int64_t id = sqlite3_column_int64(row, 0);
                if (previous > 0 && id > previous + 1 && readFailed_) lost_.emplace_back(previous + 1, id - 1);
                readFailed_ = false;
                previous = id;
                ++rowsRead_;
                visit(row);
            });
        return failure_;
    }

    const std::vector<IdRange>& lost() const { return lost_; }

    std::int64_t lostCount(bool* bounded) const {
        std::int64_t count = 0;
        for (const auto& [first, last] : lost_)
            count = last - first + 1 > kLast - count ? kLast : count + last - first + 1;
        const std::int64_t most = std::max<std::int64_t>(mostRows() - rowsRead_, 0);
        if (bounded) *bounded = count > most;
        return std::min(count, most);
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
    static constexpr std::int64_t kLast = kHighestId;

    // The most rows the file's pages could hold: no page holds more than its
    // size over the smallest row's cell (its pointer, lengths, a header of
    // the 14 columns, a few bytes).
    std::int64_t mostRows() const {
        constexpr std::int64_t kSmallestCell = 19;
        std::int64_t pages = 0;
        std::int64_t pageSize = 4096;
        if (db_) {
            Statement size;
            if (sqlite3_prepare_v2(db_, "SELECT page_count, page_size FROM pragma_page_count, pragma_page_size", -1,
                                   &size.handle, nullptr) == SQLITE_OK &&
                sqlite3_step(size.handle) == SQLITE_ROW) {
                pages = sqlite3_column_int64(size.handle, 0);
                pageSize = std::max<std::int64_t>(sqlite3_column_int64(size.handle, 1), 512);
            }
        }
        if (pages == 0) {
            std::error_code error;
            pages = static_cast<std::int64_t>(std::filesystem::file_size(path_, error) / 512);
        }
        // A damaged header may say any number of pages.
        constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max() / 4;
        const std::int64_t perPage = pageSize / kSmallestCell;
        pages = std::max<std::int64_t>(pages, 0);
        return pages > kMost / perPage ? kMost : pages * perPage;
    }

    static constexpr std::int64_t kEnd = std::numeric_limits<std::int64_t>::max();  // no row further on

    void eachRow(std::int64_t after, const Visit& visit) {
        bool readSome = after > 0;
        for (std::int64_t from = after + 1; failure_.empty();) {
            const std::int64_t start = from;
            if (read(from, kLast, visit)) return;
            readSome = readSome || from != start;
            // `from` could not be read: look further on.
            std::int64_t failed = from;
            std::int64_t found = 0;
            for (std::int64_t step = 1;; step *= 2) {
                if (step > kLast - from || !failure_.empty()) return;  // nothing further on can be read
                found = from + step;
                if (firstFrom(found)) break;
                failed = found;
                if (step > kLast / 2) return;
            }
            // The first id a look from succeeds at, found by halves: the
            // rows from there on are read in order, the ids before it by
            // halves (a step may have passed readable rows).
            while (found - failed > 1 && failure_.empty()) {
                const std::int64_t middle = failed + (found - failed) / 2;
                (firstFrom(middle) ? found : failed) = middle;
            }
            if (readSome) readByHalves(from, found - 1, visit);
            from = found;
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
        if (status != SQLITE_DONE) {
            readFailed_ = true;
            noteFailure();
        }
        return status == SQLITE_DONE;
    }

    // The id of the first row from `from` on (kEnd: none), or nullopt when
    // looking for it fails.
    std::optional<std::int64_t> firstFrom(std::int64_t from) {
        sqlite3_reset(select_.handle);
        sqlite3_bind_int64(select_.handle, 1, from);
        sqlite3_bind_int64(select_.handle, 2, kLast);
        const int status = sqlite3_step(select_.handle);
        if (status == SQLITE_ROW) return std::max<std::int64_t>(from, sqlite3_column_int64(select_.handle, 0));
        if (status == SQLITE_DONE) return kEnd;
        readFailed_ = true;
        noteFailure();
        return std::nullopt;
    }

    // Past the reads each() allows, what is left of a range is counted lost
    // unread.
    void readByHalves(std::int64_t from, std::int64_t to, const Visit& visit) {
        if (from > to || !failure_.empty()) return;
        if (splitsLeft_ <= 0) {
            readFailed_ = true;
            return;
        }
        --splitsLeft_;
        if (read(from, to, visit) || from >= to || !failure_.empty()) return;
        const std::int64_t middle = from + (to - from) / 2;
        readByHalves(from, middle, visit);
        readByHalves(middle + 1, to, visit);
    }

    // A failure that is no damage ends the read, named.
    void noteFailure() {
        if (!failure_.empty()) return;
        const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
        if (!isReadFailure(code)) return;
        failure_ = db_ ? errorText(db_) : sqlite3_errstr(code);
        failureCode_ = code;
    }

    bool openWith(const char* name, int flags) {
        const int status = sqlite3_open_v2(name, &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (status == SQLITE_OK) {
            // Never waits for a lock: what holds one is another reader, or
            // this process's own connection.
            sqlite3_progress_handler(db_, 256, endWhenInterrupted, nullptr);
            return true;
        }
        failure_ = db_ ? errorText(db_) : sqlite3_errstr(status);
        failureCode_ = db_ ? sqlite3_extended_errcode(db_) : status;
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
        alone_.reset();
    }

    std::filesystem::path path_;
    bool regular_ = false;
    // While it reads with the WAL index in memory.
    std::unique_ptr<AloneHold> alone_;
    sqlite3* db_ = nullptr;
    Statement select_;
    Statement lookup_;
    std::string failure_;
    int failureCode_ = 0;
    std::vector<IdRange> lost_;
    std::int64_t rowsRead_ = 0;
    // The reads by halves each() may still take.
    std::int64_t splitsLeft_ = 0;
    // Whether a read failed since the last row visited.
    bool readFailed_ = false;
};

SetAsideReader::SetAsideReader(const std::filesystem::path& path) : rows_(std::make_unique<Rows>(path)) {}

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

SetAsideReader::Holds SetAsideReader::holds(std::int64_t id, const std::string& identifier) {
    return rows_->holds(id, identifier);
}

bool LogDatabaseError::isDamage() const {
    return (code_ & 0xff) == SQLITE_CORRUPT || (code_ & 0xff) == SQLITE_NOTADB;
}

bool LogDatabaseError::isFull() const {
    return (code_ & 0xff) == SQLITE_FULL;
}

bool LogDatabaseError::isInterrupt() const {
    return (code_ & 0xff) == SQLITE_INTERRUPT;
}

void LogDatabase::interruptAll() {
    interrupted.store(true, std::memory_order_relaxed);
    std::lock_guard lock(connectionsMutex);
    for (sqlite3* db : connections()) sqlite3_interrupt(db);
}

LogDatabase::LogDatabase(const std::filesystem::path& path) {
    db_ = openOrThrow(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    try {
        if (sqlite3_db_readonly(db_, "main") == 1) throw LogDatabaseError("the file is read-only");
        watchForInterrupt(db_);
        track(db_);
        // Setting up a new file needs no syncing: a torn one is set aside and made again.
        execute("PRAGMA synchronous=OFF");
        execute("PRAGMA journal_mode=WAL");
        // A WAL grown by a large batch is cut back to this once checkpointed.
        execute("PRAGMA journal_size_limit=1048576");
        execute(kSchema);
        // Commits reach the disk at checkpoints (each flush), the file stays consistent always.
        execute("PRAGMA synchronous=NORMAL");
        if (sqlite3_prepare_v3(db_, kInsert, -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK) {
            fail("cannot prepare the insert");
        }
        if (sqlite3_prepare_v3(db_, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &dataVersion_, nullptr) !=
            SQLITE_OK)
            fail("cannot read the log");
        if (const std::int64_t highest = estimateRows(); highest > kHighestId)
            throw LogDatabaseError("it holds an id beyond any the log gives (" + std::to_string(highest) + ")",
                                   SQLITE_CORRUPT);
        if (sqlite3_prepare_v3(db_, "SELECT max(id) FROM entries", -1, SQLITE_PREPARE_PERSISTENT, &highest_, nullptr) !=
            SQLITE_OK)
            fail("cannot read the log");
    } catch (...) {
        untrack(db_);
        sqlite3_finalize(insert_);
        sqlite3_finalize(dataVersion_);
        sqlite3_finalize(highest_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

LogDatabase::~LogDatabase() {
    untrack(db_);
    sqlite3_finalize(insert_);
    sqlite3_finalize(dataVersion_);
    sqlite3_finalize(highest_);
    sqlite3_close(db_);
}

void LogDatabase::insert(const std::deque<LogEntry>& entries, std::size_t count) {
    execute("BEGIN IMMEDIATE");
    const std::int64_t changesBefore = sqlite3_total_changes64(db_);
    bool first = true;
    try {
        // The ids go on from the highest the file holds, whoever wrote it,
        // and stay within those a read shows (1 to kHighestId): the first is
        // bound, SQLite's next follows it.
        count = std::min(count, entries.size());
        sqlite3_reset(highest_);
        if (sqlite3_step(highest_) != SQLITE_ROW) fail("cannot read the log");
        const std::int64_t highest = sqlite3_column_int64(highest_, 0);
        sqlite3_reset(highest_);
        if (highest > kHighestId - static_cast<std::int64_t>(count))
            throw LogDatabaseError("its ids leave no room for new entries (it holds " + std::to_string(highest) + ")",
                                   SQLITE_CORRUPT);
        const std::int64_t firstId = std::max({highest + 1, nextId_, std::int64_t{1}});
        for (const LogEntry& entry : entries) {
            if (count-- == 0) break;
            sqlite3_reset(insert_);
            sqlite3_clear_bindings(insert_);
            if (first) sqlite3_bind_int64(insert_, 1, firstId);
            first = false;
            bindText(insert_, 2, entry.identifier);
            sqlite3_bind_double(insert_, 3, entry.date.timeIntervalSinceReferenceDate);
            sqlite3_bind_text(insert_, 4, rawValue(entry.level).data(), static_cast<int>(rawValue(entry.level).size()),
                              SQLITE_STATIC);
            bindText(insert_, 5, entry.module);
            bindOptionalText(insert_, 6, entry.category ? &entry.category->name : nullptr);
            bindText(insert_, 7, entry.text);
            std::string userInfo = entry.userInfo ? dictionaryJSON(*entry.userInfo) : std::string();
            bindOptionalText(insert_, 8, entry.userInfo ? &userInfo : nullptr);
            std::string errorInfo = entry.errorInfo ? dictionaryJSON(*entry.errorInfo) : std::string();
            bindOptionalText(insert_, 9, entry.errorInfo ? &errorInfo : nullptr);
            bindText(insert_, 10, entry.file);
            bindText(insert_, 11, entry.function);
            sqlite3_bind_int64(insert_, 12, entry.line);
            bindText(insert_, 13, entry.thread);
            bindOptionalText(insert_, 14, entry.stackTrace.empty() ? nullptr : &entry.stackTrace);
            if (sqlite3_step(insert_) != SQLITE_DONE) fail("cannot insert an entry");
        }
        sqlite3_reset(insert_);
        execute("COMMIT");
        // The ids go on from the first.
        if (!first) nextId_ = 0;
        const std::int64_t added = sqlite3_total_changes64(db_) - changesBefore;
        rows_ = rows_ > std::numeric_limits<std::int64_t>::max() - added ? std::numeric_limits<std::int64_t>::max()
                                                                         : rows_ + added;
    } catch (const LogDatabaseError& error) {
        // Waiting for a lock wrote nothing; a damaged file is left as it is;
        // at exit, no checkpoint (no interrupt ends one).
        const int code = error.code() & 0xff;
        rollBack(code != SQLITE_BUSY && code != SQLITE_LOCKED && !error.isDamage() && !error.isInterrupt() &&
                 !interrupted.load(std::memory_order_relaxed));
        throw;
    } catch (...) {
        rollBack(!interrupted.load(std::memory_order_relaxed));
        throw;
    }
}

void LogDatabase::rollBack(bool truncate) {
    sqlite3_reset(insert_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!truncate) return;
    // What the transaction wrote to the WAL would keep its room (on a full
    // disk, all the room there was): the WAL is truncated.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void LogDatabase::read(const RowVisit& visit, std::int64_t& after) {
    Statement select;
    if (sqlite3_prepare_v2(db_, kSelect, -1, &select.handle, nullptr) != SQLITE_OK) fail("cannot read the log");
    sqlite3_bind_int64(select.handle, 1, after);
    int status;
    while ((status = sqlite3_step(select.handle)) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(select.handle, 0);
        visit(id, entryFromRow(select.handle));
        after = id;
    }
    if (status != SQLITE_DONE) fail("cannot read the log");
}

std::int64_t LogDatabase::dataVersion() {
    sqlite3_reset(dataVersion_);
    if (sqlite3_step(dataVersion_) != SQLITE_ROW) fail("cannot read the log");
    const std::int64_t version = sqlite3_column_int64(dataVersion_, 0);
    sqlite3_reset(dataVersion_);
    return version;
}

std::int64_t LogDatabase::estimateRows() {
    rowsVersion_ = dataVersion();
    Statement ids;
    if (sqlite3_prepare_v2(db_, "SELECT (SELECT min(id) FROM entries), (SELECT max(id) FROM entries)", -1, &ids.handle,
                           nullptr) != SQLITE_OK ||
        sqlite3_step(ids.handle) != SQLITE_ROW)
        fail("cannot read the log");
    const std::int64_t lowest = sqlite3_column_int64(ids.handle, 0);
    const std::int64_t highest = sqlite3_column_int64(ids.handle, 1);
    // Ids are unique: no more rows than ids between the two. (Each is
    // one seek; together in one aggregate they would read every row.)
    // Ids below 1, which the log never gives, say nothing: the rows are
    // counted at the first prune.
    if (columnIsNull(ids.handle, 0)) {
        rows_ = 0;
    } else if (lowest >= 1) {
        rows_ = highest - lowest + 1;
    } else {
        rows_ = std::numeric_limits<std::int64_t>::max();
    }
    rowsCounted_ = rows_ <= 1;
    return highest;
}

void LogDatabase::prune(std::int64_t keep) {
    keep = std::max<std::int64_t>(keep, 0);
    if (rows_ <= keep) return;
    // What is counted is what is deleted from: no other program writes between.
    execute("BEGIN IMMEDIATE");
    try {
        // Another connection wrote since the rows were last known (a purge,
        // a DELETE or INSERT of another program): they are known again.
        if (dataVersion() != rowsVersion_) estimateRows();
        if (rows_ > keep && !rowsCounted_) {
            Statement count;
            if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM entries", -1, &count.handle, nullptr) != SQLITE_OK ||
                sqlite3_step(count.handle) != SQLITE_ROW)
                fail("cannot prune the log");
            rows_ = sqlite3_column_int64(count.handle, 0);
            rowsCounted_ = true;
        }
        if (rows_ > keep) {
            // The oldest rows beyond `keep`, found from the start: as many
            // steps as rows deleted.
            Statement remove;
            if (sqlite3_prepare_v2(
                    db_, "DELETE FROM entries WHERE id < (SELECT id FROM entries ORDER BY id LIMIT 1 OFFSET ?1)", -1,
                    &remove.handle, nullptr) != SQLITE_OK)
                fail("cannot prune the log");
            sqlite3_bind_int64(remove.handle, 1, rows_ - keep);
            if (sqlite3_step(remove.handle) != SQLITE_DONE) fail("cannot prune the log");
            rows_ -= sqlite3_changes64(db_);
        }
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void LogDatabase::checkpoint(bool waitForReaders) {
    if (interrupted.load(std::memory_order_relaxed)) throw LogDatabaseError("interrupted", SQLITE_INTERRUPT);
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, waitForReaders ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE,
                                  nullptr, nullptr) != SQLITE_OK) {
        fail("cannot checkpoint the log");
    }
}

std::filesystem::path LogDatabase::file() const {
    return sqlite3_db_filename(db_, "main");
}

void LogDatabase::check(const std::filesystem::path& file) {
    sqlite3* own = nullptr;
    Statement check;
    int status = sqlite3_open_v2(file.c_str(), &own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (status == SQLITE_OK) {
        watchForInterrupt(own);
        status = sqlite3_prepare_v2(own, "PRAGMA quick_check", -1, &check.handle, nullptr);
    }
    // Its rows, each of one or more lines; the first line may name the schema checked.
    std::vector<std::string> problems;
    while (status == SQLITE_OK || status == SQLITE_ROW) {
        if ((status = sqlite3_step(check.handle)) != SQLITE_ROW) break;
        const std::string text = columnText(check.handle, 0);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            if (!line.empty() && !line.starts_with("*** ") && line != "ok") problems.push_back(std::move(line));
            at = end + 1;
        }
    }
    const int code = own ? sqlite3_extended_errcode(own) : status;
    const std::string message = own ? sqlite3_errmsg(own) : sqlite3_errstr(status);
    sqlite3_finalize(check.handle);
    check.handle = nullptr;
    sqlite3_close(own);
    if (!problems.empty()) {
        // One line names the first; the whole list goes with it.
        std::string first = "database disk image is malformed (" + problems.front();
        if (problems.size() > 1) first += ", and " + std::to_string(problems.size() - 1) + " more";
        std::string all;
        for (const std::string& problem : problems) all += problem + "\n";
        all.pop_back();
        throw LogDatabaseError(first + ")", SQLITE_CORRUPT, std::move(all));
    }
    if (status == SQLITE_DONE) return;
    throw LogDatabaseError("cannot check the log: " + message, code);
}

void LogDatabase::continueAfter(std::int64_t id) {
    Statement last;
    if (sqlite3_prepare_v2(db_, "SELECT coalesce(max(id), 0) FROM entries", -1, &last.handle, nullptr) != SQLITE_OK ||
        sqlite3_step(last.handle) != SQLITE_ROW)
        fail("cannot read the log");
    const std::int64_t own = sqlite3_column_int64(last.handle, 0);
    if (id > kHighestId - kIdRoom)
        throw LogDatabaseError("the ids would leave no room to grow (" + std::to_string(id) + ")");
    nextId_ = own < id ? id + 1 : 0;
}

LogSnapshot::LogSnapshot(const std::filesystem::path& path) {
    db_ = openOrThrow(path, SQLITE_OPEN_READONLY);
    watchForInterrupt(db_);
    track(db_);
    // Never the one to fold the WAL in, or to remove it.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The snapshot is taken at the transaction's first read.
    if (sqlite3_exec(db_, "BEGIN; SELECT 1 FROM entries LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        LogDatabaseError error(std::string("cannot read the log: ") + sqlite3_errmsg(db_),
                               sqlite3_extended_errcode(db_));
        untrack(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
}

LogSnapshot::~LogSnapshot() {
    untrack(db_);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

void LogSnapshot::read(const RowVisit& visit, std::int64_t& after) {
    Statement select;
    int status = sqlite3_prepare_v2(db_, kSelect, -1, &select.handle, nullptr);
    if (status == SQLITE_OK) {
        sqlite3_bind_int64(select.handle, 1, after);
        while ((status = sqlite3_step(select.handle)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(select.handle, 0);
            visit(id, entryFromRow(select.handle));
            after = id;
        }
    }
    if (status != SQLITE_DONE)
        throw LogDatabaseError(std::string("cannot read the log: ") + sqlite3_errmsg(db_),
                               sqlite3_extended_errcode(db_));
}

void LogDatabase::execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

void LogDatabase::fail(const char* what) {
    throw LogDatabaseError(std::string(what) + ": " + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

}  // namespace chronicle::detail
