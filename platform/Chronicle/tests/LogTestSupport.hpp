#pragma once
// A fresh log database per test, and a look at it from outside the logger.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "Chronicle/Logger.hpp"
#include "Orbis/Clock.hpp"
#include "TestSupport.hpp"

namespace chronicle::testing {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { Logger::setDatabaseFileURL(database()); }
    void TearDown() override {
        Logger::setDatabaseFileURL(std::nullopt);
        orbis::Clock::setCurrent(nullptr);
    }

    std::filesystem::path database() const { return folder / "logs.sqlite"; }

    vitrine::testing::TemporaryDirectory folder;
};

// Runs one query with the sqlite3 command-line shell on its own connection
// and answers its output, trimmed.
inline std::string sqliteQuery(const std::filesystem::path& database, const std::string& sql) {
    std::string command = "sqlite3 -readonly '" + database.string() + "' \"" + sql + "\" 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string output;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

}  // namespace chronicle::testing
