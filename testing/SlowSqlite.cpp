/*
 * Puts a VFS of its own in front of SQLite's default one, so that reads of chosen files can be
 * slowed, held, counted or made to fail. install makes it the default; vfsOpen then opens the real
 * file through the base VFS and marks whether its name matches, and fileRead acts on that mark
 * before it passes the read on. The static calls and the reading threads meet in one shared State:
 * its mutex and condition variable serve holding, and atomics carry the settings that each watched
 * read looks up.
 */
#include "SlowSqlite.hpp"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace vitrine::testing {
namespace {

// The mutex guards match, held, waiting and registered. base is set once, before the VFS is
// registered, so the file calls read it without the lock.
struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::string match;
    bool held = false;
    // Threads now blocked in delayRead; waitUntilHeld watches it.
    std::size_t waiting = 0;
    std::atomic<std::int64_t> perReadMicroseconds{0};
    std::atomic<std::uint64_t> reads{0};
    // Counted from 1, as SQLite numbers its pages; 0 fails none.
    std::atomic<std::int64_t> failingPage{0};
    sqlite3_vfs* base = nullptr;
    sqlite3_vfs vfs{};
    bool registered = false;
};

State& state() {
    // Never deleted, because SQLite keeps pointers to the VFS inside it and files may still be
    // open while the program exits.
    static State* const made = new State();
    return *made;
}

// Our file: the methods, whether it is watched, then the base VFS's file.
struct File {
    // Must stay the first member: SQLite hands over a pointer to it, and own casts that back to
    // File.
    sqlite3_file base;
    bool watched;
    // The base VFS's file begins right behind this struct, in the room that install asks for
    // through szOsFile.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* own(sqlite3_file* file) {
    return reinterpret_cast<File*>(file);
}

void delayRead() {
    State& s = state();
    // Counted before any wait, so a held read is already in reads().
    s.reads.fetch_add(1, std::memory_order_relaxed);
    {
        std::unique_lock lock(s.mutex);
        if (s.held) {
            ++s.waiting;
            // Wakes waitUntilHeld. Readers and that caller share one condition variable, so a
            // single notify could reach the wrong one.
            s.changed.notify_all();
            s.changed.wait(lock, [&] { return !s.held; });
            --s.waiting;
        }
    }
    const auto delay = s.perReadMicroseconds.load(std::memory_order_relaxed);
    // Sleeps after the lock is gone; otherwise parallel reads would queue up behind each other.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
}

int fileClose(sqlite3_file* file) {
    sqlite3_file* real = own(file)->real();
    // The base may have left its file without methods, and then there is nothing to close.
    const int status = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    file->pMethods = nullptr;
    return status;
}
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    if (own(file)->watched) {
        delayRead();
        constexpr sqlite3_int64 kPage = 4096;
        const sqlite3_int64 page = state().failingPage.load(std::memory_order_relaxed);
        // Fails a read that overlaps the page at all. Page 3 covers bytes 8192 to 12287: a read of
        // 4096 at 8192 fails, while one at 4096 ends at 8192 and passes. The arithmetic holds for
        // databases with 4096-byte pages.
        if (page > 0 && offset < page * kPage && offset + amount > (page - 1) * kPage) return SQLITE_IOERR_READ;
    }
    sqlite3_file* real = own(file)->real();
    return real->pMethods->xRead(real, buffer, amount, offset);
}

// The rest is passed through as it is.
#define VITRINE_PASS(name, signature, call)     \
    int name signature {                        \
        sqlite3_file* real = own(file)->real(); \
        return real->pMethods->call;            \
    }
// None of these is counted, delayed or held, so writes and locks go on while reads wait.
VITRINE_PASS(fileWrite, (sqlite3_file * file, const void* data, int amount, sqlite3_int64 offset),
             xWrite(real, data, amount, offset))
VITRINE_PASS(fileTruncate, (sqlite3_file * file, sqlite3_int64 size), xTruncate(real, size))
VITRINE_PASS(fileSync, (sqlite3_file * file, int flags), xSync(real, flags))
VITRINE_PASS(fileSize, (sqlite3_file * file, sqlite3_int64* size), xFileSize(real, size))
VITRINE_PASS(fileLock, (sqlite3_file * file, int lock), xLock(real, lock))
VITRINE_PASS(fileUnlock, (sqlite3_file * file, int lock), xUnlock(real, lock))
VITRINE_PASS(fileCheckReservedLock, (sqlite3_file * file, int* out), xCheckReservedLock(real, out))
VITRINE_PASS(fileControl, (sqlite3_file * file, int op, void* arg), xFileControl(real, op, arg))
VITRINE_PASS(fileSectorSize, (sqlite3_file * file), xSectorSize(real))
VITRINE_PASS(fileDeviceCharacteristics, (sqlite3_file * file), xDeviceCharacteristics(real))
VITRINE_PASS(fileShmMap, (sqlite3_file * file, int page, int size, int extend, void volatile** out),
             xShmMap(real, page, size, extend, out))
VITRINE_PASS(fileShmLock, (sqlite3_file * file, int offset, int count, int flags), xShmLock(real, offset, count, flags))
VITRINE_PASS(fileShmUnmap, (sqlite3_file * file, int remove), xShmUnmap(real, remove))
VITRINE_PASS(fileUnfetch, (sqlite3_file * file, sqlite3_int64 offset, void* page), xUnfetch(real, offset, page))
#undef VITRINE_PASS

void fileShmBarrier(sqlite3_file* file) {
    // Written out because the macro returns a value and this method has none.
    sqlite3_file* real = own(file)->real();
    real->pMethods->xShmBarrier(real);
}

// Memory-mapped reads would pass by xRead: none are offered.
int fileFetchNone(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    // A null page with SQLITE_OK tells SQLite to use xRead instead.
    return SQLITE_OK;
}

// The entries follow the order of sqlite3_io_methods. Version 3 offers the shared-memory and fetch
// methods too, so the base's files must have them for the calls passed on.
const sqlite3_io_methods kMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetchNone,
    fileUnfetch,
};

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    State& s = *static_cast<State*>(vfs->pAppData);
    File* ours = own(file);
    // SQLite calls xClose after a failed open when the methods are set, so they stay null until
    // the base has succeeded.
    ours->base.pMethods = nullptr;
    const int status = s.base->xOpen(s.base, name, ours->real(), flags, outFlags);
    if (status != SQLITE_OK) return status;
    {
        std::lock_guard lock(s.mutex);
        // Decided once, at open: a later install with another match leaves open files as they are.
        // The match may be anywhere in the path, so a database's "-wal" file is watched along with
        // it. Temporary files come without a name and are not.
        ours->watched = name != nullptr && std::strstr(name, s.match.c_str()) != nullptr;
    }
    // A file the base left without methods is closed by nobody.
    if (ours->real()->pMethods) ours->base.pMethods = &kMethods;
    return status;
}

// pAppData leads to the State and from there to the base, which must get its own VFS pointer and
// not ours.
#define VITRINE_VFS_PASS(name, signature, call)                       \
    auto name signature {                                             \
        sqlite3_vfs* base = static_cast<State*>(vfs->pAppData)->base; \
        return base->call;                                            \
    }
VITRINE_VFS_PASS(vfsDelete, (sqlite3_vfs * vfs, const char* name, int sync), xDelete(base, name, sync))
VITRINE_VFS_PASS(vfsAccess, (sqlite3_vfs * vfs, const char* name, int flags, int* out), xAccess(base, name, flags, out))
VITRINE_VFS_PASS(vfsFullPathname, (sqlite3_vfs * vfs, const char* name, int size, char* out),
                 xFullPathname(base, name, size, out))
VITRINE_VFS_PASS(vfsDlOpen, (sqlite3_vfs * vfs, const char* name), xDlOpen(base, name))
VITRINE_VFS_PASS(vfsDlError, (sqlite3_vfs * vfs, int size, char* out), xDlError(base, size, out))
VITRINE_VFS_PASS(vfsDlSym, (sqlite3_vfs * vfs, void* handle, const char* symbol), xDlSym(base, handle, symbol))
VITRINE_VFS_PASS(vfsDlClose, (sqlite3_vfs * vfs, void* handle), xDlClose(base, handle))
VITRINE_VFS_PASS(vfsRandomness, (sqlite3_vfs * vfs, int size, char* out), xRandomness(base, size, out))
VITRINE_VFS_PASS(vfsSleep, (sqlite3_vfs * vfs, int microseconds), xSleep(base, microseconds))
VITRINE_VFS_PASS(vfsCurrentTime, (sqlite3_vfs * vfs, double* out), xCurrentTime(base, out))
VITRINE_VFS_PASS(vfsGetLastError, (sqlite3_vfs * vfs, int size, char* out), xGetLastError(base, size, out))
VITRINE_VFS_PASS(vfsCurrentTimeInt64, (sqlite3_vfs * vfs, sqlite3_int64* out), xCurrentTimeInt64(base, out))
#undef VITRINE_VFS_PASS

}  // namespace

// May be called again while installed: then just the match and the delay change.
void SlowSqlite::install(std::chrono::microseconds perRead, std::string match) {
    State& s = state();
    // Registers SQLite's built-in VFSes, so that there is a default to find below.
    sqlite3_initialize();
    std::lock_guard lock(s.mutex);
    s.match = std::move(match);
    s.perReadMicroseconds = perRead.count();
    if (s.registered) return;
    // Filled in on the first install only, since files opened earlier may still use this table.
    if (!s.base) {
        s.base = sqlite3_vfs_find(nullptr);
        sqlite3_vfs& v = s.vfs;
        // Version 2 is the one that adds xCurrentTimeInt64; the system call methods of version 3
        // are not offered.
        v.iVersion = 2;
        // SQLite allocates this many bytes per file: our struct and, right behind it, the base's.
        v.szOsFile = static_cast<int>(sizeof(File)) + s.base->szOsFile;
        v.mxPathname = s.base->mxPathname;
        v.zName = "vitrine-slow";
        v.pAppData = &s;
        v.xOpen = vfsOpen;
        v.xDelete = vfsDelete;
        v.xAccess = vfsAccess;
        v.xFullPathname = vfsFullPathname;
        v.xDlOpen = vfsDlOpen;
        v.xDlError = vfsDlError;
        v.xDlSym = vfsDlSym;
        v.xDlClose = vfsDlClose;
        v.xRandomness = vfsRandomness;
        v.xSleep = vfsSleep;
        v.xCurrentTime = vfsCurrentTime;
        v.xGetLastError = vfsGetLastError;
        v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    }
    // The 1 makes it the default, so connections opened from now on without naming a VFS come
    // through here; those already open keep theirs.
    sqlite3_vfs_register(&s.vfs, 1);
    s.registered = true;
}

void SlowSqlite::uninstall() {
    State& s = state();
    // Lets held reads go. It comes before the lock because release takes the same mutex, which
    // cannot be locked twice by one thread.
    release();
    std::lock_guard lock(s.mutex);
    if (!s.registered) return;
    // Files still open keep working: the VFS itself stays in memory.
    sqlite3_vfs_unregister(&s.vfs);
    // Registering a known VFS again only makes it the default. The delay, the read count and the
    // failing page keep their values.
    sqlite3_vfs_register(s.base, 1);
    s.registered = false;
}

// Reaches files already open, from their next read on; a held read picks it up once released.
void SlowSqlite::setPerRead(std::chrono::microseconds perRead) {
    state().perReadMicroseconds = perRead.count();
}

// Stops reads that have yet to reach the check in delayRead; one already sleeping or in the base
// goes on.
void SlowSqlite::hold() {
    std::lock_guard lock(state().mutex);
    state().held = true;
}

void SlowSqlite::release() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.held = false;
    s.changed.notify_all();
}

bool SlowSqlite::waitUntilHeld(std::chrono::milliseconds limit) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    // True at once when a read is already waiting, false when the limit passes without one.
    return s.changed.wait_for(lock, limit, [&] { return s.waiting > 0; });
}

// A running total that is not reset, not even by install, so a caller compares two values.
std::uint64_t SlowSqlite::reads() {
    return state().reads.load(std::memory_order_relaxed);
}

void SlowSqlite::failPage(std::int64_t page) {
    state().failingPage = page;
}

}  // namespace vitrine::testing
