#pragma once
// The process's one log: the queue, the background writer and where entries
// end up: the log database. Entries the database cannot take yet (a full
// disk, a file that cannot be opened) wait in memory, bounded, and are
// written in order once it can take them. Made on first use and never destroyed, so loggers keep working
// during static destruction; at normal exit everything queued is flushed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Chronicle/LogEntry.hpp"
#include "LogDatabase.hpp"
#include "LogQueue.hpp"

namespace chronicle::detail {

class FilesRead;

class LogStore {
public:
    // Queued entries beyond this many, or these many bytes (entryBytes), drop
    // the oldest queued ones: about 250 entries with two texts at their longest.
    static constexpr std::size_t kQueueCapacity = 50'000;
    static constexpr std::size_t kQueueBytes = 32 << 20;
    // Entries kept waiting while the database cannot be written (or, when it
    // cannot be opened, the memory log): beyond this many, or these many
    // bytes, the oldest are dropped.
    static constexpr std::size_t kMemoryCapacity = 10'000;
    static constexpr std::size_t kMemoryBytes = 16 << 20;
    // Entries the database keeps; older ones are deleted as new ones arrive
    // (after each write, and when it is opened).
    static constexpr std::int64_t kDatabaseCapacity = 250'000;
    // Damaged databases kept aside ("logs.sqlite.damaged-<seconds>"): the
    // ones set aside last; those set aside before are removed. Reads show
    // what can be read of them where they are.
    static constexpr std::size_t kDamagedKept = 2;
    static constexpr const char* kDamagedLabel = ".damaged";
    // The database is checked from the disk when opened and after this many
    // more entries.
    static constexpr std::size_t kCheckEvery = 50'000;
    // How often the writer tries again while entries wait.
    static constexpr std::chrono::seconds kRetryInterval{5};
    // At exit, once the writer took too long: how long it may take to hand
    // over the batch it holds (it stops scanning it for secrets), and how
    // long the exit then scans what was not scanned, each entry its share;
    // the texts not scanned by then go to standard error left out.
    static constexpr std::chrono::milliseconds kExitHandOverLimit{1000};
    static constexpr std::chrono::milliseconds kExitScanLimit{1000};

    static LogStore& shared();

    void submit(LogEntry&& entry) { queue_.push(std::move(entry)); }
    // See Logger::flush; also tries the database again at once.
    void flush();
    // Like flush, but bounded (for process exit; once, later calls return at
    // once): when the writer has not taken everything within the limit, or
    // the store's lock cannot be had and the flush done by then, it is left
    // to what it does, its SQLite calls are interrupted, and every entry not
    // stored (queued, in the writer's hands or waiting) goes to standard
    // error, counted.
    // Ends within the limit, kExitHandOverLimit and kExitScanLimit.
    void flushAtExit();
    // The time flushAtExit waits for the writer; for tests.
    void setExitFlushLimit(std::chrono::milliseconds limit) { exitFlushLimit_ = limit; }
    // The entries the database keeps (kDatabaseCapacity); for tests.
    void setDatabaseCapacity(std::int64_t capacity);
    // How long a read waits for another read of the process that holds a
    // file set aside for itself; past it, the file is read as it is.
    static constexpr std::chrono::seconds kSetAsideWait{30};
    // kSetAsideWait; for tests.
    void setSetAsideWait(std::chrono::milliseconds wait) { setAsideWait_ = wait; }

    std::filesystem::path databasePath();
    void setDatabasePath(std::optional<std::filesystem::path> path);

    // Every stored entry in logged order: what can be read of the files set
    // aside, in the order they were set aside, each in the order of its ids,
    // then the database (of a damaged one, or one that cannot be opened for
    // writing, what can be read of it where it is), then a note of what was
    // dropped and the entries still waiting for the database; call flush()
    // first. A file that cannot be read to its end, or a folder that cannot
    // be listed, is said in a note among them, with its cause. The store's
    // lock is held only to take the names of the files, a snapshot of the
    // database and what waits: the writer goes on meanwhile.
    void read(const std::function<void(LogEntry&&)>& visit);

private:
    struct LiveRead;
    // With storageMutex_ held: what a read shows of the database and after it.
    LiveRead takeLiveRead();
    // The database of `live` after the files set aside (`files`, read by
    // `read`); where it is found damaged, it is set aside and the rest read
    // where it went.
    void readDatabase(LiveRead& live, const std::vector<std::filesystem::path>& files, FilesRead& read);
    LogStore();
    void runWriter();
    void write(LogQueue::Batch& batch);
    // With storageMutex_ held: writes the waiting entries to the database,
    // opening it first when it is not open, oldest first and, while the disk
    // is full, in smaller transactions, so that room that comes back in part
    // is used. Unless `now`, tries no sooner than kRetryInterval after a
    // failure. A database found damaged is set aside and a new one takes the
    // entries (once per call).
    void storeWaiting(bool now, bool retriedAfterDamage = false);
    // With storageMutex_ held: drops the oldest waiting entries beyond the bounds.
    void trimWaiting();
    // With storageMutex_ held: opens the database when it is not open,
    // setting a damaged one aside first, after finishing a move cut short
    // (what it found under the database's name that no move left is said),
    // and deletes its oldest entries beyond the capacity. Nothing of the
    // files set aside is read: their ids are their own.
    bool open();
    // With storageMutex_ held: a note in the log and a line on standard
    // error about `text`.
    void report(std::string text);
    // With storageMutex_ held: closes the damaged database and moves its file
    // aside, beside it, with a note in the log and a line on standard error.
    // Answers whether a new one can be made (`movedTo`: where the file went,
    // when it was there); a move that fails is said once and tried again only
    // once the folder changed, the log waiting in memory meanwhile.
    bool setAside(const std::string& why, const std::string& details = {}, std::filesystem::path* movedTo = nullptr);
    // With storageMutex_ held, on the writer's thread: starts a check of the
    // database from the disk, on a thread of its own, when it was just opened
    // and as it grows; takes the result of one that ended (finishCheck).
    void checkWhenDue(std::size_t logged);
    // With storageMutex_ held: when the check ended (or, when `wait`, once it
    // has), sets the database aside if the check found it damaged and it is
    // still the one checked.
    void finishCheck(bool wait);
    // The entries not stored, on standard error, after one line that counts
    // them and those dropped, written before anything else: what waits, what
    // the writer handed over, and `rest` (taken from the queue at exit). What
    // was not scanned for secrets is scanned as it is printed, until
    // `scanUntil`. Takes handMutex_.
    void keepWaitingOnStandardError(LogQueue::Batch* rest, std::uint64_t lostInHand,
                                    std::chrono::steady_clock::time_point scanUntil);
    // With storageMutex_ or handMutex_ held: the notes of the entries dropped and not yet
    // said in the database, oldest first; `fellBehindToo` more that the
    // writer fell behind on and has not counted yet (at exit).
    std::deque<LogEntry> droppedNotes(std::uint64_t fellBehindToo = 0) const;
    // With storageMutex_ held: a failure to open or to write, reported once
    // an outage on standard error ("<what>: <why>; <consequence>").
    void failed(const std::string& what, const std::string& why, const char* consequence);
    // With storageMutex_ held: where the database is.
    std::filesystem::path path() const;
    void checkpoint();
    // For flushAtExit: what flush does once the queue is written (the
    // waiting entries tried once more, the file checkpointed), on a thread of
    // its own, so that a disk that does not answer holds up only that
    // thread. Whether it was done by `deadline`.
    bool flushedBy(std::chrono::steady_clock::time_point deadline);

    LogQueue queue_{kQueueCapacity, kQueueBytes};
    const bool echo_;
    std::chrono::milliseconds exitFlushLimit_{3000};
    std::atomic<std::chrono::milliseconds> setAsideWait_{kSetAsideWait};
    // Set at exit once the writer, or the exit's own work with the database,
    // took too long: the database is left alone.
    std::atomic<bool> stopping_{false};
    // Whether flushAtExit ran.
    std::atomic<bool> exited_{false};

    // Held by the writer for all its work with the database; the exit waits
    // for it within its limit only.
    std::mutex storageMutex_;
    // Held briefly, never across SQLite: waiting_, the drop counts and
    // problem_ change with both held, so the exit reads them with this one
    // alone; guards arriving_.
    std::mutex handMutex_;
    // The batch the writer took, as it hands it over before it takes
    // storageMutex_: the first `arrivingScanned_` scanned for secrets, and
    // the count of entries the queue dropped before them.
    std::deque<LogEntry> arriving_;
    std::size_t arrivingScanned_ = 0;
    std::uint64_t arrivingDropped_ = 0;
    std::optional<std::filesystem::path> pathOverride_;
    std::unique_ptr<LogDatabase> database_;
    std::int64_t databaseCapacity_ = kDatabaseCapacity;
    // Reads running without the store's lock: a checkpoint meanwhile takes
    // what it can at once rather than wait for them.
    std::atomic<int> readsRunning_{0};

    // Entries not in the database yet, in logged order, their bytes
    // (entryBytes), and how many older ones were dropped for room. Entries
    // the queue dropped are counted apart; each count becomes a note as the
    // entries after it are written, so no trimming takes the note.
    std::deque<LogEntry> waiting_;
    std::size_t waitingBytes_ = 0;
    std::uint64_t waitingDropped_ = 0;
    std::uint64_t queueDropped_ = 0;
    // While a write is under way: how many notes of what was dropped it put
    // before the waiting entries, and whether it put the note that ends the
    // outage after them (with handMutex_, for the exit).
    std::size_t notesAhead_ = 0;
    bool noteBehind_ = false;
    // Entries written during the current outage while others still waited.
    std::size_t writtenInOutage_ = 0;
    // The current outage: since when, why (empty: none), and when to try again.
    std::optional<std::chrono::steady_clock::time_point> failingSince_;
    std::string problem_;
    std::chrono::steady_clock::time_point retryAt_{};

    // A damaged database that could not be set aside: why it is damaged, and
    // its folder as it was then.
    struct Damaged {
        std::string why;
        std::string folder;
    };
    std::optional<Damaged> damaged_;
    // What finishMovingAside could neither move apart nor remove at the last
    // opening, one a line: said once while it lasts.
    std::string leftApartFailures_;
    // Whether the database is to be checked, and entries logged since the last check.
    bool checkDue_ = false;
    std::size_t loggedSinceCheck_ = 0;
    // A check running on its own thread, or ended and not yet taken, and
    // which opening of the database it checks (databaseOpenings_).
    struct CheckRun {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::optional<LogDatabaseError> failure;
        std::uint64_t opening = 0;
    };
    std::shared_ptr<CheckRun> check_;
    std::uint64_t databaseOpenings_ = 0;
};

}  // namespace chronicle::detail
