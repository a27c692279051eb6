/*
 * Checks durable file writes and renames in scratch folders. The first test covers an ordinary
 * replacement: contents, mode, and a folder with nothing extra left in it. The second covers the
 * clearing of leftover temporaries, where a held lock is what tells a live writer's file from a
 * dead one's. The last takes an image of a disk after a simulated power cut and compares what the
 * durable calls left there with what a plain rename left.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Orbis/DurableFile.hpp"
#include "PowerCutDisk.hpp"
#include "TestSupport.hpp"

namespace {

namespace fs = std::filesystem;
using vitrine::testing::PowerCutDisk;
using vitrine::testing::readFile;
using vitrine::testing::TemporaryDirectory;
using vitrine::testing::writeFile;

std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(DurableFile, ReplacesWholeWithItsModeAndLeavesNothingBesideIt) {
    TemporaryDirectory dir;
    const fs::path file = dir / "state";
    writeFile(file, "old");
    ASSERT_FALSE(orbis::writeFileDurably(file, "new contents", 0640));
    EXPECT_EQ(readFile(file), "new contents");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // One entry means the temporary used for the replacement is gone as well as the old contents.
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    // A folder that is not there: an error, and nothing made.
    EXPECT_EQ(orbis::writeFileDurably(dir / "missing" / "state", "x"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    // A link is renamed, never followed.
    writeFile(dir / "target", "kept");
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_EQ(orbis::renameDurably(dir / "link", dir / "moved"), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(readFile(dir / "target"), "kept");
}

TEST(DurableFile, AbandonedTemporariesGoAndAWritersOwnStays) {
    TemporaryDirectory dir;
    const fs::path file = dir / "state";
    writeFile(dir / "state.tmp-abandoned", "cut short");
    writeFile(dir / "state.tmp-writing", "in hand");
    writeFile(dir / "other.tmp-abandoned", "not its own");
    // What no writer makes under such a name: gone, and never waited on.
    fs::create_symlink(dir / "other.tmp-abandoned", dir / "state.tmp-link");
    // Opening a FIFO for reading normally blocks until somebody writes to it, so a clean-up that
    // opened it that way would hang this test.
    ASSERT_EQ(mkfifo((dir / "state.tmp-fifo").c_str(), 0600), 0);
    const int writer = open((dir / "state.tmp-writing").c_str(), O_RDONLY | O_CLOEXEC);
    // An flock lock belongs to the open file description, so a second open of the same file
    // conflicts with it even within one process. The descriptor must stay open until the clean-up
    // has returned, as closing it drops the lock.
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    orbis::removeAbandonedTemporaries(file);
    close(writer);
    EXPECT_FALSE(fs::exists(dir / "state.tmp-abandoned"));
    // symlink_status looks at the link itself. A plain exists would follow it and report on the
    // target instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "state.tmp-link")));
    EXPECT_FALSE(fs::exists(dir / "state.tmp-fifo"));
    EXPECT_TRUE(fs::exists(dir / "state.tmp-writing"));
    EXPECT_TRUE(fs::exists(dir / "other.tmp-abandoned"));
}

// A power cut right after each call: what it named is whole on the disk. A
// plain write and rename, cut the same way, is not there whole: the cut is real.
TEST(DurableFile, WhatItNamedIsWholeAfterAPowerCut) {
    TemporaryDirectory dir;
    PowerCutDisk disk(dir / "disk");
    if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
    const std::string bytes(1 << 20, 'v');
    ASSERT_FALSE(orbis::writeFileDurably(disk.folder() / "written", bytes));
    writeFile(disk.folder() / "part", bytes);
    ASSERT_FALSE(orbis::renameDurably(disk.folder() / "part", disk.folder() / "renamed"));
    writeFile(disk.folder() / "plain.part", bytes);
    ASSERT_EQ(std::rename((disk.folder() / "plain.part").c_str(), (disk.folder() / "plain").c_str()), 0);

    const auto after = disk.afterPowerCut(dir / "after");
    ASSERT_TRUE(after->unavailable().empty()) << after->unavailable();
    EXPECT_EQ(readFile(after->folder() / "written"), bytes);
    EXPECT_EQ(readFile(after->folder() / "renamed"), bytes);
    EXPECT_NE(readFile(after->folder() / "plain"), bytes);
}

}  // namespace
