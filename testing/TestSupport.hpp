#pragma once
#include <filesystem>
#include <string>

namespace vitrine::testing {

// How many times longer a timing bound may be where a sanitizer slows every
// thread down; the bound itself still catches a stall.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr double sanitizerSlowdown = 10;
#else
inline constexpr double sanitizerSlowdown = 1;
#endif

// A fresh folder below the test process's temporary root, removed on scope exit.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The data root (VITRINE_HOME) this test process runs under.
std::filesystem::path dataRoot();

// The tests/ folder of the library under test (fixtures live there).
std::filesystem::path testSourceDir();

void writeFile(const std::filesystem::path& path, const std::string& contents);
std::string readFile(const std::filesystem::path& path);

// Runs this test program again in a child, only the (disabled) test named by
// `filter`, with `environment` ("NAME='value' ...") before it; its exit status
// as pclose gives it and its standard output and error.
struct ChildRun {
    int status = -1;
    std::string output;
};
ChildRun runOwnTestInChild(const std::string& filter, const std::string& environment = "");

}  // namespace vitrine::testing
