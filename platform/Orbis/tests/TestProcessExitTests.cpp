// The shared test entry point ends a test process quietly: user defaults a
// test left unwritten are written before the process's data root goes, so
// the only complaint a test process prints about them is a real one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Orbis/Paths.hpp"
#include "Orbis/UserDefaults.hpp"
#include "TestSupport.hpp"

namespace {

// Run only by the test below, in a process of its own: it leaves a change
// pending (the writer waits a moment to coalesce) as the process ends.
TEST(TestProcessExit, DISABLED_LeavesAChangePending) {
    static auto* defaults = new orbis::UserDefaults("TestProcessExitProbe");
    defaults->set("pending", bedrock::Value(true));
    std::printf("data root: %s\n", orbis::paths::dataRoot().c_str());
}

TEST(TestProcessExit, PendingUserDefaultsAreWrittenBeforeTheDataRootIsRemoved) {
    // This test program again, running only the test above.
    const auto [status, output] = vitrine::testing::runOwnTestInChild("TestProcessExit.DISABLED_LeavesAChangePending");
    ASSERT_EQ(status, 0) << output;

    EXPECT_EQ(output.find("user defaults"), std::string::npos) << output;
    const auto at = output.find("data root: ");
    ASSERT_NE(at, std::string::npos) << output;
    const std::string root = output.substr(at + 11, output.find('\n', at) - at - 11);
    EXPECT_FALSE(std::filesystem::exists(root)) << "the process's data root is removed: " << root;
}

}  // namespace
