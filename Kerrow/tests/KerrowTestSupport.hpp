#pragma once
// Scoped settings for Kerrow's tests: locale, current environment, clock and
// a private log database.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Chronicle/Logger.hpp"
#include "Kerrow/Environment.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/UserDefaults.hpp"
#include "TestSupport.hpp"

namespace kerrow::testing {

// LC_ALL for the scope (orbis::Locale reads it at each call).
class ScopedLocale {
public:
    explicit ScopedLocale(const char* identifier) {
        if (const char* old = std::getenv("LC_ALL")) previous_ = old;
        ::setenv("LC_ALL", identifier, 1);
    }
    ~ScopedLocale() {
        if (previous_)
            ::setenv("LC_ALL", previous_->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

private:
    std::optional<std::string> previous_;
};

// A made-up key of the environments' shape: 66 lower-case hex digits.
inline std::string testKeyText(char digit = 'a') {
    std::string key;
    for (int i = 0; i < 66; ++i) key += (i % 3 == 0) ? digit : "0123456789abcdef"[i % 16];
    return key;
}

inline std::shared_ptr<const Environment> makeEnvironment(const std::string& baseURL,
                                                          const std::string& key = testKeyText()) {
    return std::make_shared<const Environment>("Test", *orbis::URL::parse(baseURL), key);
}

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::shared_ptr<const Environment> environment) {
        Environment::setCurrent(std::move(environment));
    }
    ~ScopedEnvironment() { Environment::setCurrent(nullptr); }
};

class ScopedManualClock {
public:
    explicit ScopedManualClock(double unixSeconds)
        : clock_(std::make_shared<orbis::ManualClock>(bedrock::Date::fromUnix(unixSeconds))) {
        orbis::Clock::setCurrent(clock_);
    }
    ~ScopedManualClock() { orbis::Clock::setCurrent(nullptr); }
    orbis::ManualClock& operator*() const { return *clock_; }
    orbis::ManualClock* operator->() const { return clock_.get(); }

private:
    std::shared_ptr<orbis::ManualClock> clock_;
};

// Entries of the Kerrow module logged while it lives, in a database of its own.
class LogCapture {
public:
    LogCapture() { chronicle::Logger::setDatabaseFileURL(directory_ / "logs.sqlite"); }
    ~LogCapture() { chronicle::Logger::setDatabaseFileURL(std::nullopt); }

    std::vector<chronicle::LogEntry> entries() const {
        return chronicle::Logger::entries(
            [](const chronicle::LogEntry& entry) { return entry.module == "com.kelda.vzr.kerrow"; });
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& entry : entries()) result.push_back(entry.text);
        return result;
    }

private:
    vitrine::testing::TemporaryDirectory directory_;
};

// The standard user defaults, emptied before and after.
class StandardDefaultsFixture {
public:
    StandardDefaultsFixture() { orbis::UserDefaults::standard().resetForTests(); }
    ~StandardDefaultsFixture() { orbis::UserDefaults::standard().resetForTests(); }
    orbis::UserDefaults& defaults() const { return orbis::UserDefaults::standard(); }
};

}  // namespace kerrow::testing
