/*
 * Gives tests a scratch folder that lives as long as its object, whole-file reads and writes,
 * folders looked up in the environment, and a second run of the test program in a child. The
 * lookups read their variable at each call and have a fallback when it is unset.
 */
#include "TestSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vitrine::testing {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (fs::temp_directory_path() / "vitrine-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path dataRoot() {
    const char* home = std::getenv("VITRINE_HOME");
    return home ? fs::path(home) : fs::path();
}

fs::path testSourceDir() {
    const char* dir = std::getenv("VITRINE_TEST_SOURCE_DIR");
    return dir ? fs::path(dir) / "tests" : fs::current_path();
}

void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

ChildRun runOwnTestInChild(const std::string& filter, const std::string& environment) {
    // The link is resolved here because inside the shell it would name the shell. With exec the
    // test program takes the shell's place, so pclose reports its own exit status.
    const std::string command = environment + (environment.empty() ? "" : " ") + "exec '" +
                                std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --gtest_filter=" + filter + " --gtest_also_run_disabled_tests 2>&1";
    ChildRun run;
    std::FILE* child = popen(command.c_str(), "r");
    if (!child) return run;
    char buffer[4096];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, child)) run.output.append(buffer, count);
    run.status = pclose(child);
    return run;
}

}  // namespace vitrine::testing
