// The database layer's statement cache on real SQLite files.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../src/Database.hpp"
#include "Stowage/StoreError.hpp"
#include "TestSupport.hpp"

namespace stowage::detail {
namespace {

using bedrock::Value;

// Walks SQLite's own list of the connection's unfinalized statements, so a statement that the
// cache lost track of would be counted too.
int statementsOn(const Database& db) {
    int count = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s)) ++count;
    return count;
}

// Each test gets a folder of its own. The file is in WAL mode, which the checkpoint and closing
// tests depend on.
class StatementCacheTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder_ / "cache.sqlite"; }
    std::unique_ptr<Database> open() {
        auto db = std::make_unique<Database>(file());
        db->scalar("PRAGMA journal_mode=WAL");
        db->execute("PRAGMA synchronous=OFF");
        return db;
    }
    vitrine::testing::TemporaryDirectory folder_;
};

TEST_F(StatementCacheTest, OneStatementPerTextPreparedOnceAndLentBackClean) {
    auto db = open();
    db->execute("CREATE TABLE t (a INTEGER, b TEXT)");
    const std::string insert = "INSERT INTO t (a, b) VALUES (?, ?)";
    sqlite3_stmt* first = nullptr;
    for (int i = 0; i < 50; ++i) {
        CachedStatement statement = db->cached(insert);
        if (!first) first = statement->handle();
        EXPECT_EQ(statement->handle(), first);
        statement->bind(1, i);
        statement->bind(2, "x");
        statement->run();
    }
    // The last argument 0 reads the counter without resetting it; 50 runs on one handle mean that
    // no round prepared a statement of its own.
    EXPECT_EQ(sqlite3_stmt_status(first, SQLITE_STMTSTATUS_RUN, 0), 50);
    // Each loan starts without the last one's bindings.
    db->cached(insert)->run();
    // The extra run without bindings must have stored a row of nulls; a leftover binding from the
    // last round would have stored 49 and "x".
    EXPECT_EQ(db->scalar("SELECT count(*) FROM t WHERE a IS NULL AND b IS NULL"), Value(1));
    EXPECT_EQ(statementsOn(*db), 1);

    // A read left part way is reset when lent back: its snapshot does not
    // hold back another connection's checkpoint.
    {
        // The loan ends with this block while rows are still unread, so the reset has to come from
        // handing it back, not from reaching the end.
        CachedStatement read = db->cached("SELECT a FROM t ORDER BY a");
        ASSERT_TRUE(read->step());
    }
    Database other(file());
    other.execute("INSERT INTO t (a) VALUES (1000)");
    Statement checkpoint(other.handle(), "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(checkpoint.step());
    EXPECT_EQ(checkpoint.column(0), Value(0)) << "checkpoint blocked by a reader";
}

TEST_F(StatementCacheTest, ATextInUseGetsAStatementOfItsOwn) {
    auto db = open();
    db->execute("CREATE TABLE t (a INTEGER)");
    db->execute("INSERT INTO t VALUES (1), (2), (3)");
    const std::string select = "SELECT a FROM t ORDER BY a";
    std::vector<Value> outerRows;
    // This loan stays out for the whole loop, so each inner request for the same text finds the
    // cached statement taken. Sharing it would move the outer read along and lose rows.
    CachedStatement outer = db->cached(select);
    while (outer->step()) {
        outerRows.push_back(outer->column(0));
        CachedStatement inner = db->cached(select);
        EXPECT_NE(inner->handle(), outer->handle());
        ASSERT_TRUE(inner->step());
        EXPECT_EQ(inner->column(0), Value(1));
    }
    EXPECT_EQ(outerRows, (std::vector<Value>{1, 2, 3}));
    EXPECT_EQ(statementsOn(*db), 1);  // the nested ones were finalized
}

TEST_F(StatementCacheTest, CachedStatementsFollowSchemaChanges) {
    auto db = open();
    db->execute("CREATE TABLE t (a INTEGER)");
    const std::string insert = "INSERT INTO t (a) VALUES (?)";
    auto add = [&](int value) {
        CachedStatement statement = db->cached(insert);
        statement->bind(1, value);
        statement->run();
    };
    add(1);
    // Changed on this connection, then by another one (as another process migrating would).
    db->execute("ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'd'");
    add(2);
    Database(file()).execute("ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 7");
    add(3);
    // Row 2 was written before column c existed and reads its default, giving "2d7"; row 3 gives
    // "3d7". Row 1 is left out by the WHERE clause.
    EXPECT_EQ(db->scalar("SELECT group_concat(a || b || c) FROM t WHERE a > 1"), Value("2d7,3d7"));
    // Gone: a use fails and the cache stays usable; back with other columns: a works again.
    db->execute("DROP TABLE t");
    // The exception leaves add() while its loan is still out, so the loan is handed back during
    // unwinding and the same text must work again below.
    EXPECT_THROW(add(4), StoreError);
    db->execute("CREATE TABLE t (z TEXT, a INTEGER)");
    add(5);
    EXPECT_EQ(db->scalar("SELECT a FROM t WHERE z IS NULL"), Value(5));
}

TEST_F(StatementCacheTest, ClosingFinalizesEveryStatementAndClosesTheFile) {
    {
        auto db = open();
        db->execute("CREATE TABLE t (a INTEGER)");
        // The number is part of the text, so this caches three different statements rather than
        // one.
        for (int i = 0; i < 3; ++i) db->executeCached("INSERT INTO t VALUES (" + std::to_string(i) + ")");
        // Declared after db and so destroyed before it: the unfinished read is handed back before
        // the connection closes.
        CachedStatement read = db->cached("SELECT a FROM t");
        ASSERT_TRUE(read->step());
    }
    // The last connection to a WAL file checkpoints and removes the log as it
    // closes; a connection left open by an unfinalized statement would not.
    EXPECT_FALSE(std::filesystem::exists(file().string() + "-wal"));
    EXPECT_EQ(Database(file()).scalar("SELECT count(*) FROM t"), Value(3));
}

TEST_F(StatementCacheTest, TheLeastRecentlyUsedTextsGoFirst) {
    auto db = open();
    auto text = [](std::size_t i) { return "SELECT " + std::to_string(i); };
    sqlite3_stmt* kept = db->cached(text(0))->handle();
    // Together with text 0 this uses kCacheLimit + 20 different texts, so 20 of them have to be
    // finalized to stay within the limit. Asking for text 0 in every round keeps it from ever
    // being the oldest.
    for (std::size_t i = 1; i < Database::kCacheLimit + 20; ++i) {
        db->cached(text(i));
        db->cached(text(0));  // stays in use
    }
    EXPECT_EQ(statementsOn(*db), static_cast<int>(Database::kCacheLimit));
    EXPECT_EQ(db->cached(text(0))->handle(), kept);
}

TEST_F(StatementCacheTest, ThreadsShareOneConnectionsCache) {
    auto db = open();
    db->execute("CREATE TABLE t (a INTEGER)");
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    std::atomic<int> readsSeen = 0;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                {
                    // Thread t writes t * 200 to t * 200 + 199, so thread 1 writes 200 to 399 and
                    // no value occurs twice. Swapped bindings between threads would show as fewer
                    // than 800 distinct values.
                    CachedStatement insert = db->cached("INSERT INTO t (a) VALUES (?)");
                    insert->bind(1, t * kEach + i);
                    insert->run();
                }
                CachedStatement count = db->cached("SELECT count(*) FROM t");
                // The thread's own insert has already run, so every one of the 800 counts must see
                // at least one row.
                if (count->step() && count->column(0).asInteger() > 0) ++readsSeen;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(db->scalar("SELECT count(DISTINCT a) FROM t"), Value(kThreads * kEach));
    EXPECT_EQ(readsSeen, kThreads * kEach);
}

}  // namespace
}  // namespace stowage::detail
