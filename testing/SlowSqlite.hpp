#pragma once
// A slow disk for SQLite: a VFS over the default one, made the default while
// installed, whose reads of the files it watches each take a set time longer
// and can be held until released. Connections opened after install() use it.
// A child process gets it through LD_PRELOAD of kSlowSqlitePreload with
// VITRINE_SLOW_SQLITE_READ_US (microseconds a read) and, optionally,
// VITRINE_SLOW_SQLITE_MATCH (only paths that hold this text) in its environment.

#include <chrono>
#include <cstdint>
#include <string>

namespace vitrine::testing {

#ifdef VITRINE_SLOW_SQLITE_PRELOAD
inline constexpr const char* kSlowSqlitePreload = VITRINE_SLOW_SQLITE_PRELOAD;
#endif

class SlowSqlite {
public:
    // Reads of files whose path holds `match` (empty: every file) take
    // `perRead` longer; installing again only changes these.
    static void install(std::chrono::microseconds perRead, std::string match = {});
    // The default VFS is SQLite's own again for connections opened afterwards.
    static void uninstall();
    static void setPerRead(std::chrono::microseconds perRead);
    // Reads of the watched files wait from now until release().
    static void hold();
    static void release();
    // Whether a read waits on hold() within `limit`.
    static bool waitUntilHeld(std::chrono::milliseconds limit);
    // Reads of the watched files so far.
    static std::uint64_t reads();
    // Reads of the watched files that touch page `page` (from 1, of 4096
    // bytes) answer an I/O error, as a bad block does; 0: none.
    static void failPage(std::int64_t page);
};

}  // namespace vitrine::testing
