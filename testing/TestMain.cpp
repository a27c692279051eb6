// GoogleTest entry point for every test executable: the process gets a data
// root of its own so tests never touch a real one, and it is removed at exit.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Orbis/UserDefaults.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "vitrine-home-XXXXXX").string();
    bool ownRoot = mkdtemp(pattern.data()) != nullptr;
    if (ownRoot) setenv("VITRINE_HOME", pattern.c_str(), 1);
    // Tests see every entry, debug ones too (a kiosk keeps info and above).
    setenv("VITRINE_LOG_LEVEL", "debug", 0);

    ::testing::InitGoogleMock(&argc, argv);
    int status = RUN_ALL_TESTS();

    if (ownRoot && !std::getenv("VITRINE_KEEP_TEST_HOME")) {
        // The user defaults write what is pending now, while their folder is
        // there, instead of failing at exit: a failure then is a real one.
        orbis::UserDefaults::synchronizeAll();
        std::error_code ignored;
        fs::remove_all(pattern, ignored);
    }
    return status;
}
