#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Orbis/Paths.hpp"
#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"

namespace {

namespace fs = std::filesystem;
using vitrine::testing::TemporaryDirectory;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(PathsTests, EveryFolderIsBelowTheDataRootAndCreatedOwnerOnly) {
    TemporaryDirectory dir;
    const fs::path root = dir / "home";
    ScopedEnvironment home("VITRINE_HOME", root.c_str());
    EXPECT_EQ(orbis::paths::dataRoot(), root);
    EXPECT_EQ(modeOf(root), 0700u);

    const std::pair<fs::path (*)(), fs::path> folders[] = {
        {&orbis::paths::applicationSupport, "Library/Application Support"},
        {&orbis::paths::preferences, "Library/Preferences"},
        {&orbis::paths::caches, "Library/Caches"},
        {&orbis::paths::temporary, "tmp"},
        {&orbis::paths::documents, "Documents"},
        {&orbis::paths::configuration, "Configuration"},
        {&orbis::paths::logs, "Library/Logs"},
    };
    for (const auto& [accessor, relative] : folders) {
        SCOPED_TRACE(relative.string());
        const fs::path folder = accessor();
        EXPECT_EQ(folder, root / relative);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(modeOf(folder), 0700u);
    }
    EXPECT_EQ(modeOf(root / "Library"), 0700u);
}

TEST(PathsTests, ExistingFoldersKeepTheirMode) {
    TemporaryDirectory dir;
    fs::create_directories(dir / "Library");
    chmod((dir / "Library").c_str(), 0755);
    ScopedEnvironment home("VITRINE_HOME", dir.path().c_str());
    orbis::paths::caches();
    EXPECT_EQ(modeOf(dir / "Library"), 0755u);
    EXPECT_EQ(modeOf(dir / "Library" / "Caches"), 0700u);
}

TEST(PathsTests, TheDataRootFallsBackToXdgThenHome) {
    TemporaryDirectory dir;
    const std::string xdg = (dir / "xdg").string();
    const std::string userHome = (dir / "user").string();
    ScopedEnvironment user("HOME", userHome.c_str());
    struct Case {
        const char* vitrineHome;
        const char* xdgDataHome;
        fs::path expected;
    };
    const Case cases[] = {
        {nullptr, xdg.c_str(), dir / "xdg" / "vitrine"},
        {"", xdg.c_str(), dir / "xdg" / "vitrine"},
        {nullptr, nullptr, dir / "user" / ".local" / "share" / "vitrine"},
        {nullptr, "relative/ignored", dir / "user" / ".local" / "share" / "vitrine"},
        {"relative-home", xdg.c_str(), fs::current_path() / "relative-home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.string());
        ScopedEnvironment home("VITRINE_HOME", c.vitrineHome);
        ScopedEnvironment data("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(orbis::paths::dataRoot(), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
    fs::remove_all(fs::current_path() / "relative-home");
}

}  // namespace
