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
