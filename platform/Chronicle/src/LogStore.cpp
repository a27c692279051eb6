#include "LogStore.hpp"

#include <malloc.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "Chronicle/Redaction.hpp"
#include "EntryContext.hpp"
#include "LogFormat.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UUID.hpp"
#include "SetAsideReader.hpp"

namespace chronicle::detail {
namespace {

// The most the writer takes from the queue at once, in bytes (entryBytes).
constexpr std::size_t kBatchBytes = 4 << 20;
// After this many bytes went through the writer, free memory goes back to
// the system once the queue is empty.
constexpr std::size_t kGiveBackAfterBytes = 16 << 20;

// The heap's free pages go back to the system: the entries of a burst, all
// freed by now, would otherwise keep their memory for the process's life.
void giveBackFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool echoRequested() {
    const char* value = std::getenv("VITRINE_LOG_STDERR");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

LogEntry chronicleNote(std::string text) {
    LogEntry entry;
    entry.identifier = orbis::makeUUIDString();
    entry.date = orbis::Clock::current().now();
    entry.level = LogLevel::error;
    entry.module = "chronicle";
    entry.text = std::move(text);
    entry.thread = currentThreadDescription();
    return entry;
}

LogEntry droppedEntriesNote(std::uint64_t count, const std::string& why) {
    return chronicleNote("Dropped " + std::to_string(count) + " log entries: " + why);
}

// How many entries a read of a damaged file could not show (`bounded`: at
// most that many), and their ids.
LogEntry lostToDamageNote(const std::filesystem::path& file, const std::vector<IdRange>& lost, std::int64_t count,
                          bool bounded) {
    constexpr std::size_t kNamed = 5;
    std::string ranges;
    for (std::size_t i = 0; i < std::min(lost.size(), kNamed); ++i) {
        if (i > 0) ranges += i + 1 == lost.size() ? " and " : ", ";
        const auto& [first, last] = lost[i];
        ranges += first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
    }
    if (lost.size() > kNamed) ranges += " and " + std::to_string(lost.size() - kNamed) + " more ranges";
    LogEntry note = chronicleNote("The log database " + file.string() + " is damaged: " + (bounded ? "at most " : "") +
                                  std::to_string(count) + " entries on its damaged pages are lost (ids " +
                                  (bounded ? "among " : "") + ranges + ")");
    note.userInfo =
        bedrock::Dictionary{{"lost", count}, {"firstLostId", lost.front().first}, {"lastLostId", lost.back().second}};
    return note;
}

// What tells whether a name could be moved in a folder now and not before:
// the folder's identity, mode, owner and times, and its file system's flags
// and free room.
std::string folderState(const std::filesystem::path& folder) {
    std::string state;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        for (auto value : {static_cast<long long>(info.st_dev), static_cast<long long>(info.st_ino),
                           static_cast<long long>(info.st_mode), static_cast<long long>(info.st_uid),
                           static_cast<long long>(info.st_gid), static_cast<long long>(info.st_mtim.tv_sec),
                           static_cast<long long>(info.st_mtim.tv_nsec), static_cast<long long>(info.st_ctim.tv_sec),
                           static_cast<long long>(info.st_ctim.tv_nsec)})
            state += std::to_string(value) + " ";
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) == 0)
        for (auto value : {disk.f_flag, disk.f_bavail, disk.f_favail}) state += std::to_string(value) + " ";
    return state;
}

}  // namespace

// The files one read of the log went through, in order, each held for
// itself (SetAsideHold), where a WAL is beside it, for the fold and the read
// and as long as its connection locks the others out. Each file's ids are
// its own. A row whose id and identifier a file before holds is not shown
// again: a log copied into its new file by an earlier version holds both.
// Rows are looked up there only while each could be such a copy: once a
// file before holds another entry at a row's id, the rest of the file is its
// own.
class FilesRead {
public:
    FilesRead(const std::function<void(LogEntry&&)>& visit, std::chrono::milliseconds wait)
        : visit_(visit), wait_(wait) {}
    FilesRead(const FilesRead&) = delete;
    FilesRead& operator=(const FilesRead&) = delete;

    // What shows the rows of the next file.
    const RowVisit& nextFile() {
        copies_ = true;
        return show_;
    }

    // What can be read of the file set aside `file` after id `after`, where
    // it is, then what damage took of it and why it was not read to its end.
    // The hold is taken once, for the fold of its WAL and the read together.
    void setAside(const std::filesystem::path& file, std::int64_t after) {
        auto hold = std::make_unique<SetAsideHold>(file, wait_);
        auto reader = std::make_unique<SetAsideReader>(file, hold->alone());
        const bool waitedInVain = hold->waitedInVain();
        std::string failure = reader->each(after, nextFile());
        // Read: the others of the process go on, unless this connection still locks them out.
        if (!reader->keepsTheFileToItself()) hold.reset();
        if (!reader->lost().empty()) {
            bool bounded = false;
            const std::int64_t count = reader->lostCount(&bounded);
            visit_(lostToDamageNote(file, reader->lost(), count, bounded));
        }
        if (!failure.empty() && waitedInVain)
            failure += "; another read of this process held it for itself for the " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait_).count()) +
                       " s this one waited";
        if (!failure.empty())
            visit_(chronicleNote("The log database " + file.string() + " could not be read to its end (" + failure +
                                 "); what it holds after the entries shown is not shown"));
        before_.push_back({std::move(hold), std::move(reader)});
    }

private:
    // Whether a file before holds the entry `identifier` at `id`; no more
    // look-ups in this file once one holds another entry there.
    bool shownBefore(std::int64_t id, const std::string& identifier) {
        if (!copies_ || id > highest_) return false;
        bool other = false;
        for (const Read& file : before_) {
            const SetAsideReader::Holds held = file.reader->holds(id, identifier);
            if (held == SetAsideReader::Holds::same) return true;
            other = other || held == SetAsideReader::Holds::other;
        }
        copies_ = !other;
        return false;
    }

    struct Read {
        std::unique_ptr<SetAsideHold> hold;
        std::unique_ptr<SetAsideReader> reader;
    };
    const std::function<void(LogEntry&&)>& visit_;
    const std::chrono::milliseconds wait_;
    std::vector<Read> before_;
    std::int64_t highest_ = 0;
    bool copies_ = true;
    const RowVisit show_ = [this](std::int64_t id, LogEntry&& entry) {
        if (shownBefore(id, entry.identifier)) return;
        highest_ = std::max(highest_, id);
        visit_(std::move(entry));
    };
};

LogStore& LogStore::shared() {
    static LogStore* const store = [] {
        auto* made = new LogStore();
        std::atexit([] { LogStore::shared().flushAtExit(); });
        return made;
    }();
    return *store;
}

LogStore::LogStore() : echo_(echoRequested()) {
    std::thread([this] { runWriter(); }).detach();
}

void LogStore::flush() {
    queue_.waitUntilWritten();
    std::lock_guard lock(storageMutex_);
    finishCheck(true);
    storeWaiting(true);
    checkpoint();
}

void LogStore::flushAtExit() {
    if (exited_.exchange(true)) return;
    const auto limit = std::chrono::steady_clock::now() + exitFlushLimit_;
    if (queue_.waitUntilWritten(exitFlushLimit_) && flushedBy(limit)) {
        keepWaitingOnStandardError(nullptr, 0, std::chrono::steady_clock::now() + kExitScanLimit);
        return;
    }
    // The writer is busy (a slow disk, a lock, texts slow to scan), or the
    // store or the disk is: it is left to it. Its SQLite calls end, it hands
    // over the batch it holds, in a time of its own from now, and the rest is
    // taken from the queue.
    stopping_ = true;
    LogDatabase::interruptAll();
    std::uint64_t inHand = 0;
    LogQueue::Batch rest = queue_.close(std::chrono::steady_clock::now() + kExitHandOverLimit, inHand);
    keepWaitingOnStandardError(&rest, inHand, std::chrono::steady_clock::now() + kExitScanLimit);
}

bool LogStore::flushedBy(std::chrono::steady_clock::time_point deadline) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    const auto outcome = std::make_shared<Outcome>();
    auto work = [this, outcome, deadline] {
        // Polled: the exit does this once.
        while (!storageMutex_.try_lock()) {
            if (std::chrono::steady_clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::unique_lock lock(storageMutex_, std::adopt_lock);
        if (stopping_) return;
        storeWaiting(true);
        // A check still reading would hold the checkpoint up.
        if (!check_ && !stopping_) checkpoint();
        lock.unlock();
        {
            std::lock_guard ended(outcome->mutex);
            outcome->done = true;
        }
        outcome->ended.notify_all();
    };
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        // No thread now: done here, without a bound.
        work();
    }
    std::unique_lock lock(outcome->mutex);
    return outcome->ended.wait_until(lock, deadline, [&] { return outcome->done; });
}

std::deque<LogEntry> LogStore::droppedNotes(std::uint64_t fellBehindToo) const {
    std::deque<LogEntry> notes;
    if (waitingDropped_ > 0)
        notes.push_back(droppedEntriesNote(waitingDropped_, "the log database could not take them (" + problem_ + ")"));
    const std::uint64_t fellBehind = queueDropped_ + fellBehindToo;
    if (fellBehind > 0) notes.push_back(droppedEntriesNote(fellBehind, "the log writer fell behind"));
    return notes;
}

void LogStore::keepWaitingOnStandardError(LogQueue::Batch* rest, std::uint64_t lostInHand,
                                          std::chrono::steady_clock::time_point scanUntil) {
    std::lock_guard hand(handMutex_);
    const std::deque<LogEntry> dropped = droppedNotes(arrivingDropped_ + (rest ? rest->dropped : 0));
    // In logged order: what waits (without the notes a write under way put
    // around it: what was dropped is said in the line), what the writer
    // handed over, what was still queued. Only the scanned ones were echoed.
    std::vector<const LogEntry*> scanned;
    for (std::size_t i = notesAhead_; i + (noteBehind_ ? 1 : 0) < waiting_.size(); ++i) scanned.push_back(&waiting_[i]);
    for (std::size_t i = 0; i < arrivingScanned_; ++i) scanned.push_back(&arriving_[i]);
    std::vector<LogEntry*> unscanned;
    for (std::size_t i = arrivingScanned_; i < arriving_.size(); ++i) unscanned.push_back(&arriving_[i]);
    if (rest)
        for (LogEntry& entry : rest->entries) unscanned.push_back(&entry);
    const std::size_t count = scanned.size() + unscanned.size();
    if (count == 0 && dropped.empty() && lostInHand == 0) return;
    // The line first, before any scan: a kill while the rest is scanned or
    // printed still leaves the count.
    std::string line = "chronicle: " + std::to_string(count) + " log entries could not be stored (" +
                       (problem_.empty() ? std::string("the log writer was still busy at exit") : problem_) + ")";
    for (const LogEntry& note : dropped) line += "; " + note.text;
    if (lostInHand > 0) line += "; " + std::to_string(lostInHand) + " more were in the log writer's hands and are lost";
    const std::size_t printed = echo_ ? unscanned.size() : count;
    if (printed == count && printed > 0) line += "; printing them";
    if (printed < count && printed > 0) line += "; printing the " + std::to_string(printed) + " not echoed yet";
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if (!echo_)
        for (const LogEntry* entry : scanned) std::fputs(consoleLine(*entry).c_str(), stderr);
    // Each its share of the time left, so that no entry takes all of it;
    // past it, each text is left out.
    std::size_t leftOut = 0;
    for (std::size_t i = 0; i < unscanned.size(); ++i) {
        const auto now = std::chrono::steady_clock::now();
        const auto until =
            now < scanUntil ? now + (scanUntil - now) / static_cast<long>(unscanned.size() - i) : scanUntil;
        if (redactSecrets(*unscanned[i], until) > 0) ++leftOut;
        std::fputs(consoleLine(*unscanned[i]).c_str(), stderr);
    }
    if (printed > 0) {
        line = "chronicle: end of the log entries not stored";
        if (leftOut > 0)
            line += "; texts of " + std::to_string(leftOut) +
                    " of them were not scanned for secrets in time and are left out";
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}

void LogStore::checkpoint() {
    if (!database_ || !waiting_.empty()) return;
    try {
        database_->checkpoint(readsRunning_.load() == 0);
    } catch (const LogDatabaseError&) {
        // The entries are committed; only the single-file form waits for a later checkpoint.
    }
}

std::filesystem::path LogStore::databasePath() {
    std::lock_guard lock(storageMutex_);
    return path();
}

std::filesystem::path LogStore::path() const {
    return pathOverride_ ? *pathOverride_ : orbis::paths::logs() / "logs.sqlite";
}

void LogStore::setDatabasePath(std::optional<std::filesystem::path> path) {
    flush();
    std::lock_guard lock(storageMutex_);
    database_.reset();
    {
        std::lock_guard hand(handMutex_);
        waiting_.clear();
        waitingDropped_ = 0;
        queueDropped_ = 0;
        problem_.clear();
    }
    waitingBytes_ = 0;
    writtenInOutage_ = 0;
    failingSince_.reset();
    retryAt_ = {};
    damaged_.reset();
    leftApartFailures_.clear();
    checkDue_ = false;
    loggedSinceCheck_ = 0;
    check_.reset();
    pathOverride_ = std::move(path);
}

void LogStore::setDatabaseCapacity(std::int64_t capacity) {
    std::lock_guard lock(storageMutex_);
    databaseCapacity_ = capacity;
}

// What a read takes under the store's lock: the database as it is now (a
// snapshot, or its file to read where it is), then what follows it.
struct LogStore::LiveRead {
    std::unique_ptr<LogSnapshot> snapshot;
    std::optional<LogDatabaseError> damage;  // found as the snapshot was taken
    std::filesystem::path inPlace;
    std::deque<LogEntry> after;
    std::uint64_t opening = 0;
};

LogStore::LiveRead LogStore::takeLiveRead() {
    LiveRead live;
    live.opening = databaseOpenings_;
    std::error_code error;
    if (database_) {
        try {
            live.snapshot = std::make_unique<LogSnapshot>(database_->file());
        } catch (const LogDatabaseError& failure) {
            if (failure.isDamage())
                live.damage = failure;
            else
                live.inPlace = database_->file();
        }
    } else if (damaged_ || std::filesystem::is_regular_file(path(), error)) {
        // Damaged, or it cannot be opened for writing now (a full disk has
        // no room for its shared-memory file): read where it is, as a file
        // set aside.
        live.inPlace = path();
    }
    live.after = droppedNotes();
    live.after.insert(live.after.end(), waiting_.begin(), waiting_.end());
    return live;
}

void LogStore::read(const std::function<void(LogEntry&&)>& visit) {
    std::unique_lock lock(storageMutex_);
    open();
    std::error_code listing;
    const std::vector<std::filesystem::path> files = orbis::paths::filesSetAside(path(), kDamagedLabel, listing);
    const std::filesystem::path folder = path().parent_path();
    LiveRead live = takeLiveRead();
    lock.unlock();
    ++readsRunning_;
    struct Done {
        std::atomic<int>& running;
        ~Done() { --running; }
    } done{readsRunning_};

    FilesRead filesRead(visit, setAsideWait_.load());
    // A folder that is not there holds no file set aside.
    if (listing && listing != std::errc::no_such_file_or_directory && listing != std::errc::not_a_directory)
        visit(chronicleNote("The folder of the log " + folder.string() + " could not be listed (" + listing.message() +
                            "); files set aside in it that were not listed are not shown"));
    for (const std::filesystem::path& file : files) filesRead.setAside(file, 0);
    readDatabase(live, files, filesRead);
    for (LogEntry& entry : live.after) visit(std::move(entry));
}

void LogStore::readDatabase(LiveRead& live, const std::vector<std::filesystem::path>& files, FilesRead& read) {
    // Where the database is found damaged, the rest of it is read where it
    // now is, then the new one, which the entries that waited joined.
    for (bool retried = false;;) {
        std::optional<LogDatabaseError> damage = std::move(live.damage);
        std::int64_t after = 0;
        if (live.snapshot) {
            try {
                live.snapshot->read(read.nextFile(), after);
            } catch (const LogDatabaseError& error) {
                if (!error.isDamage()) throw;
                damage = error;
            }
        } else if (!live.inPlace.empty()) {
            read.setAside(live.inPlace, 0);
        }
        if (!damage) return;
        if (retried) throw *damage;
        retried = true;
        live.snapshot.reset();
        std::unique_lock lock(storageMutex_);
        std::filesystem::path aside;
        if (database_ && databaseOpenings_ == live.opening) {
            setAside(damage->what(), damage->details(), &aside);
            storeWaiting(true);
        } else if (const auto now = orbis::paths::filesSetAside(path(), kDamagedLabel);
                   !now.empty() && std::find(files.begin(), files.end(), now.back()) == files.end()) {
            // The writer found it so meanwhile.
            aside = now.back();
        }
        const bool inPlace = aside.empty() && damaged_;
        live = takeLiveRead();
        live.inPlace.clear();
        lock.unlock();
        if (!aside.empty() || inPlace) read.setAside(aside.empty() ? path() : aside, after);
    }
}

void LogStore::runWriter() {
    pthread_setname_np(pthread_self(), "chronicle");
    std::size_t passed = 0;  // bytes taken since free memory was last given back
    for (;;) {
        std::optional<std::chrono::milliseconds> retry;
        {
            std::lock_guard lock(storageMutex_);
            if (!waiting_.empty() || waitingDropped_ > 0 || queueDropped_ > 0) retry = kRetryInterval;
        }
        LogQueue::Batch batch = queue_.take(retry, kBatchBytes);
        try {
            write(batch);
        } catch (...) {
            // Out of memory while writing: these entries are lost, the writer goes on.
        }
        queue_.handedOver(batch.through);
        const std::uint64_t through = batch.through;
        const bool more = batch.more;
        passed += batch.bytes;
        batch = {};
        // Before a flush waiting for these returns.
        if (!more && passed >= kGiveBackAfterBytes) {
            passed = 0;
            giveBackFreeMemory();
        }
        queue_.markWritten(through);
    }
}

void LogStore::write(LogQueue::Batch& batch) {
    // The one door into the log: whatever a caller logged, no secret is kept
    // whole. At exit the scan stops, and the exit scans the rest.
    std::size_t scanned = 0;
    for (; scanned < batch.entries.size() && !stopping_; ++scanned) redactSecrets(batch.entries[scanned]);
    if (echo_) {
        for (std::size_t i = 0; i < scanned; ++i) std::fputs(consoleLine(batch.entries[i]).c_str(), stderr);
        std::fflush(stderr);
    }
    const std::size_t count = batch.entries.size();
    {
        // Where the exit finds them while the writer waits for the store.
        // After those of a batch left here at exit (the scanned ones first).
        std::lock_guard hand(handMutex_);
        if (arrivingScanned_ == arriving_.size()) arrivingScanned_ += scanned;
        arriving_.insert(arriving_.end(), std::make_move_iterator(batch.entries.begin()),
                         std::make_move_iterator(batch.entries.end()));
        arrivingDropped_ += batch.dropped;
    }
    queue_.handedOver(batch.through);
    if (stopping_) return;

    std::lock_guard lock(storageMutex_);
    {
        std::lock_guard hand(handMutex_);
        if (stopping_) return;
        queueDropped_ += arrivingDropped_;
        for (LogEntry& entry : arriving_) {
            waitingBytes_ += entryBytes(entry);
            waiting_.push_back(std::move(entry));
        }
        arriving_.clear();
        arrivingScanned_ = 0;
        arrivingDropped_ = 0;
    }
    storeWaiting(false);
    checkWhenDue(count);
    trimWaiting();
}

void LogStore::trimWaiting() {
    // Only what the database could not take waits, and only the newest of it.
    std::lock_guard hand(handMutex_);
    while (!waiting_.empty() && (waiting_.size() > kMemoryCapacity || waitingBytes_ > kMemoryBytes)) {
        waitingBytes_ -= std::min(waitingBytes_, entryBytes(waiting_.front()));
        waiting_.pop_front();
        ++waitingDropped_;
    }
}

void LogStore::storeWaiting(bool now, bool retriedAfterDamage) {
    if (stopping_ || (waiting_.empty() && waitingDropped_ == 0 && queueDropped_ == 0)) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && failingSince_ && time < retryAt_) return;
    if (!open()) {
        retryAt_ = time + kRetryInterval;
        return;
    }
    // Notes of the outage around the entries that waited, taken off again
    // when they are not written. Before them, what was dropped: the count a
    // note gives is cleared once the note is written.
    std::deque<std::uint64_t*> counted;  // of the notes before the entries, in order
    std::unique_lock hand(handMutex_);
    if (queueDropped_ > 0) {
        waiting_.push_front(droppedEntriesNote(queueDropped_, "the log writer fell behind"));
        counted.push_front(&queueDropped_);
    }
    if (waitingDropped_ > 0) {
        waiting_.push_front(
            droppedEntriesNote(waitingDropped_, "the log database could not take them (" + problem_ + ")"));
        counted.push_front(&waitingDropped_);
    }
    notesAhead_ = counted.size();
    hand.unlock();
    const bool recovering = failingSince_.has_value();
    // Oldest first, `size` at a time: halved while the disk has no room for
    // them, so that what fits of the room that came back is used.
    std::size_t size = waiting_.size();
    bool cramped = false;
    bool wrote = false;
    while (!waiting_.empty()) {
        const std::size_t entries = std::min(size, waiting_.size());
        // After the last of them, how long the outage lasted.
        const bool closing = recovering && entries == waiting_.size();
        if (closing) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time - *failingSince_).count();
            const std::size_t waited = writtenInOutage_ + waiting_.size() - counted.size();
            std::lock_guard added(handMutex_);
            waiting_.push_back(chronicleNote("The log database could not be written for " + std::to_string(seconds) +
                                             " s (" + problem_ + "); the " + std::to_string(waited) +
                                             " entries that waited are written now"));
            noteBehind_ = true;
        }
        const std::size_t count = entries + (closing ? 1 : 0);
        try {
            database_->insert(waiting_, count);
        } catch (const LogDatabaseError& error) {
            hand.lock();
            if (closing) waiting_.pop_back();
            noteBehind_ = false;
            if (error.isFull() && entries > 1) {
                hand.unlock();
                size = entries / 2;
                cramped = true;
                continue;
            }
            for (; !counted.empty(); counted.pop_front()) waiting_.pop_front();
            notesAhead_ = 0;
            hand.unlock();
            if (wrote) {
                waitingBytes_ = 0;
                for (const LogEntry& entry : waiting_) waitingBytes_ += entryBytes(entry);
            }
            if (error.isDamage() && !retriedAfterDamage) {
                // A new database takes them at once.
                setAside(error.what(), error.details());
                storeWaiting(true, true);
                return;
            }
            if (error.isDamage()) database_.reset();
            retryAt_ = time + kRetryInterval;
            failed("cannot write the log database", error.what(),
                   "keeping the newest entries waiting until it can be written");
            return;
        }
        wrote = true;
        const std::size_t notes = std::min(counted.size(), count);
        if (failingSince_) writtenInOutage_ += count - notes - (closing ? 1 : 0);
        hand.lock();
        for (std::size_t i = 0; i < notes; ++i, counted.pop_front()) *counted.front() = 0;
        notesAhead_ -= notes;
        noteBehind_ = false;
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
        hand.unlock();
        if (cramped && !waiting_.empty()) {
            // The room the WAL took goes back before the next.
            try {
                database_->checkpoint(readsRunning_.load() == 0);
            } catch (const LogDatabaseError&) {
                // Then the next finds less room.
            }
        }
    }
    // Its memory goes back too.
    hand.lock();
    std::deque<LogEntry>().swap(waiting_);
    problem_.clear();
    hand.unlock();
    waitingBytes_ = 0;
    if (recovering) {
        std::fprintf(stderr, "chronicle: the log database is written again (%zu entries waited)\n", writtenInOutage_);
        std::fflush(stderr);
    }
    failingSince_.reset();
    writtenInOutage_ = 0;
    try {
        database_->prune(databaseCapacity_);
    } catch (const LogDatabaseError&) {
        // Tried again after the next batch.
    }
}

bool LogStore::open() {
    if (database_) return true;
    // A damaged file that could not be set aside is tried again once its folder changed.
    if (damaged_ && (folderState(path().parent_path()) == damaged_->folder || !setAside(damaged_->why))) return false;
    // A move cut short by the end of a run is finished first: a WAL left
    // behind would be taken for the new database's and dropped. One that no
    // move left would be folded into it.
    std::string stuck;
    for (const orbis::paths::LeftApart& apart : orbis::paths::finishMovingAside(path(), kDamagedLabel, kDamagedKept)) {
        using Found = orbis::paths::LeftApart::Found;
        const std::string what =
            apart.from.filename().string() +
            (apart.found == Found::fileGone ? " belongs to a file set aside that is gone: "
             : apart.found == Found::notItsFile
                 ? " was of the log database a move set aside, but another file is under its name now: "
             : apart.found == Found::notListed
                 ? " was under the log database's name with no database, and is not the one the move that set the "
                   "database aside lists: "
                 : " was under the log database's name with no database and no move of one: ");
        if (!apart.to.empty()) {
            report(what + "it was moved apart as " + apart.to.filename().string() + ", and nothing was read from it");
        } else if (!apart.error) {
            report(what + "it was removed");
        } else {
            // Said once while it lasts: the opening is tried again every few seconds.
            const std::string failure = what + "it could not be moved apart or removed: " + apart.error.message();
            if (leftApartFailures_.find(failure) == std::string::npos) report(failure);
            stuck += failure + '\n';
        }
    }
    leftApartFailures_ = std::move(stuck);
    std::filesystem::path file;
    for (bool setAsideOnce = false; !database_; setAsideOnce = true) {
        try {
            file = path();
            std::error_code error;
            const bool existed = std::filesystem::exists(file, error);
            auto opened = std::make_unique<LogDatabase>(file);
            // What a run before left over the bound.
            try {
                opened->prune(databaseCapacity_);
            } catch (const LogDatabaseError& pruning) {
                if (pruning.isDamage()) throw;
            }
            database_ = std::move(opened);
            ++databaseOpenings_;
            checkDue_ = existed;
        } catch (const LogDatabaseError& error) {
            if (error.isDamage() && !setAsideOnce) {
                if (!setAside(error.what(), error.details())) return false;
                continue;
            }
            failed("cannot open the log database " + file.string(), error.what(), "keeping the log in memory");
            return false;
        } catch (const std::exception& error) {
            failed("cannot open the log database " + file.string(), error.what(), "keeping the log in memory");
            return false;
        }
    }
    return true;
}

void LogStore::report(std::string text) {
    std::fprintf(stderr, "chronicle: %s\n", text.c_str());
    std::fflush(stderr);
    std::lock_guard hand(handMutex_);
    waiting_.push_back(chronicleNote(std::move(text)));
}

bool LogStore::setAside(const std::string& why, const std::string& details, std::filesystem::path* movedTo) {
    database_.reset();
    checkDue_ = false;
    const std::filesystem::path file = path();
    std::error_code error;
    std::string text = "The log database " + file.string() + " is damaged (" + why + "); ";
    bool done = true;
    if (!std::filesystem::exists(file, error)) {
        text += "a new one is made";
    } else if (const orbis::paths::MovedAside aside = orbis::paths::moveAside(file, kDamagedLabel, kDamagedKept)) {
        text += "it was set aside as " + aside.file.filename().string() + " and a new one is made";
        if (movedTo) *movedTo = aside.file;
    } else {
        const bool said = damaged_.has_value();
        damaged_ = Damaged{why, folderState(file.parent_path())};
        if (said) return false;
        if (!failingSince_) failingSince_ = std::chrono::steady_clock::now();
        std::lock_guard hand(handMutex_);
        problem_ = "it is damaged and could not be set aside: " + aside.error.message();
        text += "it could not be set aside: " + aside.error.message() + "; keeping the log in memory";
        done = false;
    }
    if (done) damaged_.reset();
    std::fprintf(stderr, "chronicle: %s\n", text.c_str());
    std::fflush(stderr);
    LogEntry note = chronicleNote(std::move(text));
    // Every problem the check found.
    if (!details.empty()) note.userInfo = bedrock::Dictionary{{"problems", details}};
    std::lock_guard hand(handMutex_);
    waiting_.push_back(std::move(note));
    return done;
}

void LogStore::checkWhenDue(std::size_t logged) {
    loggedSinceCheck_ += logged;
    finishCheck(false);
    if (stopping_ || !database_ || check_ || (!checkDue_ && loggedSinceCheck_ < kCheckEvery)) return;
    checkDue_ = false;
    loggedSinceCheck_ = 0;
    // quick_check reads every page before it heeds an interrupt: on its own
    // connection and thread it holds up neither the writer nor an exit.
    auto run = std::make_shared<CheckRun>();
    run->opening = databaseOpenings_;
    try {
        std::thread([this, run, file = database_->file()] {
            pthread_setname_np(pthread_self(), "chronicle-check");
            std::optional<LogDatabaseError> failure;
            try {
                LogDatabase::check(file);
            } catch (const LogDatabaseError& error) {
                failure = error;
            } catch (...) {
                // Out of memory: checked again later.
            }
            {
                std::lock_guard lock(run->mutex);
                run->failure = std::move(failure);
                run->done = true;
            }
            run->ended.notify_all();
            // The writer takes the result even while nothing is logged.
            queue_.wake();
        }).detach();
        check_ = std::move(run);
    } catch (const std::system_error&) {
        // No thread now: checked after the next batch.
        checkDue_ = true;
    }
}

void LogStore::finishCheck(bool wait) {
    if (!check_) return;
    const std::shared_ptr<CheckRun> run = check_;
    {
        std::unique_lock lock(run->mutex);
        if (wait) run->ended.wait(lock, [&] { return run->done; });
        if (!run->done) return;
    }
    check_.reset();
    // Anything but damage: checked again later. A database set aside or
    // moved meanwhile is no longer this one.
    if (stopping_ || !run->failure || !run->failure->isDamage() || !database_ || run->opening != databaseOpenings_)
        return;
    setAside(run->failure->what(), run->failure->details());
    storeWaiting(true);
}

void LogStore::failed(const std::string& what, const std::string& why, const char* consequence) {
    // Cut short at exit: the exit's line says what is left.
    if (stopping_) return;
    if (!failingSince_) {
        failingSince_ = std::chrono::steady_clock::now();
        std::fprintf(stderr, "chronicle: %s: %s; %s\n", what.c_str(), why.c_str(), consequence);
        std::fflush(stderr);
    }
    std::lock_guard hand(handMutex_);
    problem_ = why;  // for the notes written once the outage ends
}

}  // namespace chronicle::detail
