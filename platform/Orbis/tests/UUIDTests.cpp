/*
 * Checks the strings made by orbis::makeUUIDString for their version 4 layout, and for repeats
 * when four threads call it at once.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Orbis/UUID.hpp"

TEST(UUIDTests, VersionFourTextForm) {
    for (int i = 0; i < 100; ++i) {
        std::string uuid = orbis::makeUUIDString();
        ASSERT_EQ(uuid.size(), 36u) << uuid;
        for (std::size_t at : {8, 13, 18, 23}) EXPECT_EQ(uuid[at], '-') << uuid;
        EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << uuid;
        EXPECT_EQ(uuid[14], '4') << uuid;
        // The digit after the third hyphen carries the variant in its top two bits, binary 10,
        // which leaves only 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
    }
}

TEST(UUIDTests, NoRepeatsAcrossThreads) {
    constexpr int kThreads = 4, kEach = 5000;
    // The outer vector is sized beforehand and each thread appends to its own inner one, so the
    // pushes need no lock.
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) made[t].push_back(orbis::makeUUIDString());
        });
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> all;
    for (const auto& list : made) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
}
