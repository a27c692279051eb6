// Loaded with LD_PRELOAD into a process under test: its SQLite reads are
// slowed from the start as its environment says (SlowSqlite.hpp).

#include <cstdlib>

#include "SlowSqlite.hpp"

namespace {

[[gnu::constructor]] void installFromEnvironment() {
    const char* perRead = std::getenv("VITRINE_SLOW_SQLITE_READ_US");
    if (!perRead || !*perRead) return;
    const char* match = std::getenv("VITRINE_SLOW_SQLITE_MATCH");
    vitrine::testing::SlowSqlite::install(std::chrono::microseconds(std::atoll(perRead)), match ? match : "");
}

}  // namespace
