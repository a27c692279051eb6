// The queue between logging threads and the writer, on its own: its drop
// policy cannot be provoked through a logger without stalling the disk.
#include <gtest/gtest.h>

#include <thread>

#include "../src/LogQueue.hpp"

namespace chronicle::detail {
namespace {

LogEntry entry(int n) {
    LogEntry made;
    made.text = std::to_string(n);
    return made;
}

TEST(LogQueue, AFullQueueDropsTheOldestEntriesAndCountsThem) {
    LogQueue queue(3);
    for (int n = 1; n <= 5; ++n) queue.push(entry(n));

    LogQueue::Batch batch = queue.take();
    ASSERT_EQ(batch.entries.size(), 3u);
    EXPECT_EQ(batch.entries[0].text, "3");
    EXPECT_EQ(batch.entries[2].text, "5");
    EXPECT_EQ(batch.dropped, 2u);
    EXPECT_EQ(batch.through, 5u);

    queue.push(entry(6));
    batch = queue.take();
    EXPECT_EQ(batch.dropped, 0u);
    EXPECT_EQ(batch.through, 6u);
}

// Entries of one size, numbered from 10 to 89.
LogEntry sized(int n) {
    LogEntry made;
    made.text = std::to_string(n) + std::string(1000, 'p');
    return made;
}

int number(const LogEntry& entry) {
    return std::stoi(entry.text);
}

// A bound in bytes keeps the newest entries that fit, counts every one
// dropped, and the writer takes them oldest first, in batches within its own
// bound; an entry larger than the whole queue is dropped and counted too.
TEST(LogQueue, ABoundInBytesKeepsTheNewestAndBatchesStayWithinTheirBound) {
    const std::size_t each = entryBytes(sized(10));
    LogQueue queue(1000, 10 * each + each / 2);
    for (int n = 10; n < 35; ++n) queue.push(sized(n));

    LogQueue::Batch batch = queue.take(std::nullopt, 4 * each);
    ASSERT_EQ(batch.entries.size(), 4u);
    EXPECT_EQ(number(batch.entries.front()), 25);
    EXPECT_EQ(batch.bytes, 4 * each);
    EXPECT_EQ(batch.dropped, 15u);
    EXPECT_EQ(batch.through, 19u);
    EXPECT_TRUE(batch.more);

    queue.push(sized(35));
    LogEntry huge = sized(36);
    huge.userInfo = bedrock::Dictionary{{"padding", std::string(11 * each, 'h')}};
    queue.push(std::move(huge));
    batch = queue.take();
    ASSERT_EQ(batch.entries.size(), 7u);
    EXPECT_EQ(number(batch.entries.front()), 29);
    EXPECT_EQ(number(batch.entries.back()), 35);
    EXPECT_LE(batch.bytes, 10 * each + each / 2);
    EXPECT_EQ(batch.dropped, 1u);
    EXPECT_EQ(batch.through, 27u);
    EXPECT_FALSE(batch.more);
}

TEST(LogQueue, WaitingForWrittenEntriesEndsWhenTheWriterMarksThem) {
    LogQueue queue(10);
    EXPECT_TRUE(queue.waitUntilWritten(std::chrono::milliseconds(0)));  // nothing pushed yet
    queue.push(entry(1));
    queue.push(entry(2));
    EXPECT_FALSE(queue.waitUntilWritten(std::chrono::milliseconds(1)));

    std::thread writer([&] {
        LogQueue::Batch batch = queue.take();
        queue.markWritten(batch.through);
    });
    EXPECT_TRUE(queue.waitUntilWritten());
    writer.join();
}

}  // namespace
}  // namespace chronicle::detail
