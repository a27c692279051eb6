/*
 * Checks how locale names and version texts are parsed, and how the process environment picks the
 * languages and the current locale. The parsing tests are tables of inputs and expected parts. The
 * environment tests share a fixture that sets all four language variables for each case, so that
 * what the machine running them has set cannot leak into a result. The last test compares what is
 * reported about the running process with the system's own answers.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "Orbis/Locale.hpp"
#include "Orbis/ProcessInfo.hpp"
#include "ScopedEnvironment.hpp"

namespace {

using orbis::Locale;
using orbis::OperatingSystemVersion;
using orbis::ProcessInfo;

TEST(LocaleTests, ReadsIdentifiers) {
    struct Case {
        const char* input;
        const char* identifier;
        std::optional<std::string> language, script, region;
        const char* tag;
    };
    // Both separators are read, letter case is normalised, and anything from the dot on is
    // dropped: "de_DE.UTF-8@euro" gives de and DE, "FR_ca" gives fr_CA. A language with a digit in
    // it, as in "e1_US", makes the whole locale empty rather than leaving just the region.
    const Case cases[] = {
        {"en_US", "en_US", "en", std::nullopt, "US", "en-US"},
        {"en-GB", "en_GB", "en", std::nullopt, "GB", "en-GB"},
        {"fr_CA.UTF-8", "fr_CA", "fr", std::nullopt, "CA", "fr-CA"},
        {"de_DE.UTF-8@euro", "de_DE", "de", std::nullopt, "DE", "de-DE"},
        {"zh-Hans-CN", "zh_Hans_CN", "zh", "Hans", "CN", "zh-Hans-CN"},
        {"es_419", "es_419", "es", std::nullopt, "419", "es-419"},
        {"FR_ca", "fr_CA", "fr", std::nullopt, "CA", "fr-CA"},
        {"ja", "ja", "ja", std::nullopt, std::nullopt, "ja"},
        {"C", "", std::nullopt, std::nullopt, std::nullopt, ""},
        {"POSIX", "", std::nullopt, std::nullopt, std::nullopt, ""},
        {"C.UTF-8", "", std::nullopt, std::nullopt, std::nullopt, ""},
        {"", "", std::nullopt, std::nullopt, std::nullopt, ""},
        {"e1_US", "", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Locale locale(c.input);
        EXPECT_EQ(locale.identifier(), c.identifier);
        EXPECT_EQ(locale.languageCode(), c.language);
        EXPECT_EQ(locale.scriptCode(), c.script);
        EXPECT_EQ(locale.regionCode(), c.region);
        EXPECT_EQ(locale.languageTag(), c.tag);
    }
}

// One setting of the four variables, in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. Null and
// the empty string are separate inputs.
struct Environment {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
};

class LocaleEnvironmentTest : public ::testing::Test {
protected:
    void apply(const Environment& e) {
        // The guards of the case before are destroyed first, so two guards for the same variable
        // never overlap.
        scoped_.clear();
        scoped_.emplace_back(std::make_unique<ScopedEnvironment>("LANGUAGE", e.language));
        scoped_.emplace_back(std::make_unique<ScopedEnvironment>("LC_ALL", e.lcAll));
        scoped_.emplace_back(std::make_unique<ScopedEnvironment>("LC_MESSAGES", e.lcMessages));
        scoped_.emplace_back(std::make_unique<ScopedEnvironment>("LANG", e.lang));
    }

private:
    // Holds the guards until the next apply or the end of the test, so the variables stay set
    // while the expectations run.
    std::vector<std::unique_ptr<ScopedEnvironment>> scoped_;
};

TEST_F(LocaleEnvironmentTest, PreferredLanguagesComeFromTheEnvironment) {
    // A filled LANGUAGE gives the whole list; otherwise LC_ALL comes before LC_MESSAGES and that
    // before LANG. "fr:fr:C::de" becomes fr, de: the repeat, the C entry and the empty one are
    // dropped. LC_ALL set to "C" still hides LANG, so the result is the fallback "en" and not
    // en-GB.
    const std::pair<Environment, std::vector<std::string>> cases[] = {
        {{nullptr, nullptr, nullptr, nullptr}, {"en"}},
        {{nullptr, nullptr, nullptr, "en_US.UTF-8"}, {"en-US"}},
        {{nullptr, nullptr, "de_DE.UTF-8", "en_US.UTF-8"}, {"de-DE"}},
        {{nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8"}, {"fr-FR"}},
        {{"fr_CA:fr:en", nullptr, nullptr, "en_US.UTF-8"}, {"fr-CA", "fr", "en"}},
        {{"fr:fr:C::de", nullptr, nullptr, nullptr}, {"fr", "de"}},
        {{"", nullptr, nullptr, "it_IT"}, {"it-IT"}},
        {{nullptr, "C", nullptr, "en_GB"}, {"en"}},
        {{nullptr, nullptr, nullptr, "POSIX"}, {"en"}},
    };
    for (const auto& [environment, expected] : cases) {
        apply(environment);
        EXPECT_EQ(Locale::preferredLanguages(), expected);
    }
}

TEST_F(LocaleEnvironmentTest, CurrentLocaleComesFromTheEnvironment) {
    // The order differs from the language list: LANG "en_GB" wins over LANGUAGE "de_AT", which
    // counts only when the others are not set, and then by its first entry. There is no "en"
    // fallback here; the identifier is left empty.
    const std::pair<Environment, const char*> cases[] = {
        {{nullptr, nullptr, nullptr, "en_GB.UTF-8"}, "en_GB"},
        {{nullptr, "fr_CA", nullptr, "en_GB.UTF-8"}, "fr_CA"},
        {{"de_AT:de", nullptr, nullptr, nullptr}, "de_AT"},
        {{"de_AT", nullptr, nullptr, "en_GB"}, "en_GB"},
        {{nullptr, nullptr, nullptr, "C"}, ""},
        {{nullptr, nullptr, nullptr, nullptr}, ""},
    };
    for (const auto& [environment, expected] : cases) {
        SCOPED_TRACE(expected);
        apply(environment);
        EXPECT_EQ(Locale::current().identifier(), expected);
    }
}

TEST(ProcessInfoTests, ReadsVersionTexts) {
    // At most three numbers are read and missing ones are zero. Reading stops at the first text
    // that is no number, so "6.1.0-13-amd64" gives 6, 1, 0, and a fourth number is ignored.
    const std::pair<const char*, OperatingSystemVersion> cases[] = {
        {"12", {12, 0, 0}},       {"22.04", {22, 4, 0}}, {"6.1.0-13-amd64", {6, 1, 0}},
        {"3.18.4.2", {3, 18, 4}}, {"11.", {11, 0, 0}},   {"rolling", {0, 0, 0}},
        {"", {0, 0, 0}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(OperatingSystemVersion::parse(text), expected);
    }
}

TEST(ProcessInfoTests, DescribesThisProcessAndSystem) {
    const std::string version = ProcessInfo::operatingSystemVersionString();
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(ProcessInfo::operatingSystemVersion(), OperatingSystemVersion::parse(version));
    // Tied to the name of the test executable: renaming that target breaks this line.
    EXPECT_EQ(ProcessInfo::processName(), "orbis_tests");
    char host[256] = {};
    // One byte less than the zeroed buffer, so the name stays terminated even if it is cut short.
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(ProcessInfo::hostName(), host);
}

}  // namespace
