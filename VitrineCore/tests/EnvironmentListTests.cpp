/*
 * Checks the six environments, the HMAC keys they take from Environments.plist, and the choice of
 * one of them by the main bundle's Info.plist. EnvironmentConfiguration::current() reads and
 * validates the key file, allEnvironments() joins the keys to names and base URLs, and
 * setBundleEnvironment() makes the environment with the matching name current. A key file that
 * breaks a rule makes current() throw, while allEnvironments() still lists the environments, with
 * empty keys, and logs the reason. The current configuration, environment and main bundle are
 * shared by the whole process, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Chronicle/Logger.hpp"
#include "Orbis/Bundle.hpp"
#include "Orbis/Paths.hpp"
#include "TestSupport.hpp"
#include "VitrineCore/EnvironmentConfiguration.hpp"
#include "VitrineCore/EnvironmentList.hpp"
#include "VitrineCore/Logger.hpp"

namespace {

namespace fs = std::filesystem;
using vitrine::testing::TemporaryDirectory;
using vitrine::testing::writeFile;
using vitrinecore::EnvironmentConfiguration;

// Test keys only.
const std::string kMocked(66, 'a');
// Four runs of sixteen digits and two more make 66 characters, the length a key must have. The
// value differs from the other keys, so an environment given the wrong one is noticed.
const std::string kDev = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef01";
const std::string kIt(66, 'c');
const std::string kProd = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210fe";

// Builds a key file with four names. qa and uat have no entry because they use the dev key. The
// parameter lets a test spoil the prod value while the other three stay valid.
std::string keyFile(const std::string& prodValue = kProd) {
    return "<plist><dict><key>HMACValues</key><dict>"
           "<key>mocked</key><string>" +
           kMocked +
           "</string>"
           "<key>dev</key><string>" +
           kDev +
           "</string>"
           "<key>it</key><string>" +
           kIt +
           "</string>"
           "<key>prod</key><string>" +
           prodValue +
           "</string>"
           "</dict></dict></plist>";
}

// Puts a valid key file in the real configuration folder before each test, and clears the
// process-wide selections before and after it.
class EnvironmentListTest : public ::testing::Test {
protected:
    void SetUp() override {
        provision(keyFile(), 0600);
        kerrow::Environment::setCurrent(nullptr);
    }
    void TearDown() override {
        // Removing a file that is already gone is no error here, which matters for the test that
        // deletes it itself.
        fs::remove(file);
        EnvironmentConfiguration::setCurrent(std::nullopt);
        kerrow::Environment::setCurrent(nullptr);
        orbis::Bundle::setMain(std::nullopt);
    }

    // Replaces the key file and forgets the configuration read before. The reset has to come last:
    // current() would otherwise keep answering from the earlier contents, and the new file would
    // go untested.
    void provision(const std::string& contents, mode_t mode) {
        writeFile(file, contents);
        ::chmod(file.c_str(), mode);
        EnvironmentConfiguration::setCurrent(std::nullopt);
    }

    fs::path file = orbis::paths::configuration() / "Environments.plist";
};

TEST_F(EnvironmentListTest, ListsTheSixEnvironmentsWithTheirKeys) {
    auto environments = vitrinecore::allEnvironments();
    ASSERT_EQ(environments.size(), 6u);
    // The order is part of what is checked, as other tests here pick environments by index: 0 is
    // mocked, 1 dev, 2 it and 5 prod.
    const char* names[] = {"mocked", "dev", "it", "qa", "uat", "prod"};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& environment = *environments[i];
        EXPECT_EQ(environment.name(), names[i]);
        // mocked is the one environment reached over plain http.
        EXPECT_EQ(environment.baseURL().scheme(), i == 0 ? "http" : "https") << names[i];
        EXPECT_EQ(environment.baseURL().percentEncodedPath(), "") << "scheme and host only";
        EXPECT_EQ(environment.hmacValue().size(), 66u);
        // npos means that no character falls outside the lower-case hexadecimal digits.
        EXPECT_EQ(environment.hmacValue().find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    const auto &dev = *environments[1], &it = *environments[2], &qa = *environments[3], &uat = *environments[4],
               &prod = *environments[5];
    // qa and uat share both base URL and key, so their names alone tell them apart. dev shares the
    // key but has a base URL of its own.
    EXPECT_EQ(qa.baseURL(), uat.baseURL());
    EXPECT_EQ(qa.hmacValue(), kDev);
    EXPECT_EQ(uat.hmacValue(), kDev);
    EXPECT_EQ(dev.hmacValue(), kDev);
    EXPECT_NE(dev.baseURL(), qa.baseURL());
    EXPECT_EQ(it.hmacValue(), kIt);
    EXPECT_EQ(environments[0]->hmacValue(), kMocked);
    EXPECT_EQ(prod.baseURL(), kerrow::Environment::defaultBaseURL());
    EXPECT_EQ(prod.hmacValue(), kProd);

    auto again = vitrinecore::allEnvironments();
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NE(again[i], environments[i]) << "a new object each read";
        EXPECT_EQ(again[i]->name(), environments[i]->name());
        EXPECT_EQ(again[i]->baseURL(), environments[i]->baseURL());
        EXPECT_EQ(again[i]->hmacValue(), environments[i]->hmacValue());
    }
}

TEST_F(EnvironmentListTest, SelectsTheBundlesEnvironmentByExactName) {
    TemporaryDirectory bundle;
    orbis::Bundle::setMain(orbis::Bundle(bundle.path()));
    struct Case {
        const char* setting;  // the Environment entry as property-list XML; nullptr: no Info.plist
        const char* selected;
    };
    // Names match exactly: a different case, a trailing space, an unknown name or a number selects
    // nothing. The empty setting gives an Info.plist without an Environment entry, and the null
    // one gives no file.
    const Case cases[] = {
        {"<string>prod</string>", "prod"},
        {"<string>Prod</string>", nullptr},
        {"<string>prod </string>", nullptr},
        {"<string>staging</string>", nullptr},
        {"<integer>6</integer>", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
        {"<string>uat</string>", "uat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "no Info.plist");
        // Cleared in each round, since an unmatched setting leaves the current environment alone
        // and the previous round's choice would pass for this one's.
        kerrow::Environment::setCurrent(nullptr);
        fs::remove(bundle / "Info.plist");
        if (c.setting) {
            writeFile(bundle / "Info.plist", std::string("<plist><dict>") +
                                                 (*c.setting ? "<key>Environment</key>" : "") + c.setting +
                                                 "</dict></plist>");
        }
        // Made again once the file is in place, so that the bundle cannot answer from the previous
        // round's Info.plist.
        orbis::Bundle::setMain(orbis::Bundle(bundle.path()));

        vitrinecore::setBundleEnvironment();
        auto current = kerrow::Environment::current();
        if (!c.selected) {
            EXPECT_EQ(current, nullptr);
            continue;
        }
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->name(), c.selected);
        // uat is the other name selected in the table, and it carries the dev key.
        EXPECT_EQ(current->hmacValue(), std::string(c.selected) == "prod" ? kProd : kDev);
    }
}

TEST_F(EnvironmentListTest, AnUnmatchedSettingKeepsTheEarlierSelection) {
    TemporaryDirectory bundle;
    auto earlier = vitrinecore::allEnvironments()[2];
    kerrow::Environment::setCurrent(earlier);
    writeFile(bundle / "Info.plist", "<plist><dict><key>Environment</key><string>PROD</string></dict></plist>");
    orbis::Bundle::setMain(orbis::Bundle(bundle.path()));
    vitrinecore::setBundleEnvironment();
    // Compares pointers: the very object set before must still be current, not an equal one from a
    // new list.
    EXPECT_EQ(kerrow::Environment::current(), earlier);
}

TEST_F(EnvironmentListTest, KeysComeOnlyFromAPrivateWellFormedFile) {
    struct Case {
        const char* name;
        std::string contents;
        mode_t mode;
        // Rows that leave this out get null, and the check on the entry's wording is skipped for
        // them.
        const char* entry = nullptr;  // how the error names the entry, where it names one
    };
    // Each row breaks one rule. The short key, for example, has 64 characters instead of 66, in a
    // file whose mode and other keys are valid.
    const Case refused[] = {
        {"readable by the group", keyFile(), 0640},
        {"readable by everyone", keyFile(), 0644},
        {"a key of the wrong length", keyFile(kProd.substr(0, 64)), 0600},
        {"upper-case digits", keyFile(std::string(66, 'A')), 0600},
        {"not a property list", "{\"HMACValues\": 1}", 0600},
        // a key where its name belongs: the error gives that name by its place and length
        {"a key as a name",
         "<plist><dict><key>HMACValues</key><dict><key>" + kDev + "</key><string>" + kIt +
             "</string></dict></dict></plist>",
         0600, "entry 1 (a name of 66 characters)"},
        {"a key as the name of what is no text",
         "<plist><dict><key>HMACValues</key><dict><key>" + kDev + "</key><integer>1</integer></dict></dict></plist>",
         0600, "entry 1 (a name of 66 characters)"},
        // counted in the file's order, though "prod" sorts after the key
        {"a key as the second name",
         "<plist><dict><key>HMACValues</key><dict><key>prod</key><string>" + kProd + "</string><key>" + kDev +
             "</key><string>" + kIt + "</string></dict></dict></plist>",
         0600, "entry 2 (a name of 66 characters)"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        provision(c.contents, c.mode);
        try {
            EnvironmentConfiguration::current();
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            const std::string what = error.what();
            // Twenty characters are enough to recognise the key, so a message quoting just its
            // beginning fails as well.
            EXPECT_EQ(what.find(kDev.substr(0, 20)), std::string::npos) << "no key in the message: " << what;
            EXPECT_EQ(what.find(kProd.substr(0, 20)), std::string::npos) << what;
            if (c.entry) EXPECT_NE(what.find(c.entry), std::string::npos) << what;
        }
        // One bad entry costs every environment its key: with the short prod value, mocked and dev
        // come back empty too, though their own entries are valid. The list itself does not throw.
        for (const auto& environment : vitrinecore::allEnvironments()) EXPECT_EQ(environment->hmacValue(), "");
    }

    fs::remove(file);
    EnvironmentConfiguration::setCurrent(std::nullopt);
    EXPECT_THROW(EnvironmentConfiguration::current(), std::runtime_error);
    EXPECT_EQ(vitrinecore::allEnvironments()[5]->hmacValue(), "");

    // A configuration set directly is used without the file, which was removed above.
    EnvironmentConfiguration::setCurrent(EnvironmentConfiguration({{"prod", kProd}}));
    EXPECT_EQ(vitrinecore::allEnvironments()[5]->hmacValue(), kProd);
    EXPECT_EQ(vitrinecore::allEnvironments()[1]->hmacValue(), "") << "names left out have no key";
    EXPECT_THROW(EnvironmentConfiguration({{"staging", kProd}}), std::invalid_argument);
    try {
        // Built directly, a bad name throws std::invalid_argument; read from the file, the same
        // mistake surfaces as std::runtime_error, which is no base of it. Callers that catch one
        // do not catch the other.
        EnvironmentConfiguration({{"dev", kDev}, {kProd, kIt}});
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
        // The whole message is fixed: the second pair is named by its place and the 66 characters
        // of its name, so a key put there by mistake is not repeated.
        EXPECT_STREQ(error.what(), "In HMACValues, entry 2 (a name of 66 characters) names no HMAC key");
    }
}

// A key file that cannot be used is logged, naming the file and the rule.
TEST_F(EnvironmentListTest, ARefusedOrMalformedKeyFileIsLoggedWithItsRule) {
    TemporaryDirectory logs;
    // Sends the log to a database of this test's own, so the counts below start from nothing.
    chronicle::Logger::setDatabaseFileURL(logs.path() / "logs.sqlite");
    struct Case {
        std::string contents;
        mode_t mode;
        const char* rule;
    };
    const Case cases[] = {
        {keyFile(), 0644, "must be readable by its owner only"},
        {keyFile(kProd.substr(0, 64)), 0600, "is not 66 lower-case hexadecimal digits"},
        {"not a plist", 0600, "is not a property list"},
        {"<plist><dict><key>HMACValues</key><dict><key>" + kDev + "</key><string>" + kIt +
             "</string></dict></dict></plist>",
         0600, "names no HMAC key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        provision(c.contents, c.mode);
        // Called for its side effect: reading the keys is what logs the refusal.
        vitrinecore::allEnvironments();
        auto logged = chronicle::Logger::entries([&](const chronicle::LogEntry& entry) {
            return entry.module == vitrinecore::Logger::moduleIdentifier &&
                   entry.text.find(c.rule) != std::string::npos;
        });
        // One entry, although six environments ask for keys. The filter looks for this case's
        // rule, and the four rules differ, so entries from earlier rounds are not counted.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].text.find(file.string()), std::string::npos) << logged[0].text;
        EXPECT_EQ(logged[0].text.find(kDev), std::string::npos);
    }
    // Reset while the temporary folder still exists; it is removed when logs goes out of scope.
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
}

// The development sample that scripts/run installs is accepted as it is.
TEST_F(EnvironmentListTest, TheShippedSampleGivesTheMockedEnvironmentAKey) {
    // testSourceDir() is VitrineCore/tests.
    fs::path root = vitrine::testing::testSourceDir().parent_path().parent_path();
    fs::path sample = root / "scripts" / "sample-configuration" / "Environments.plist";
    // The sample is copied with mode 0600 because a file in a source tree is often readable by
    // others, which would be refused.
    provision(vitrine::testing::readFile(sample), 0600);
    auto environments = vitrinecore::allEnvironments();
    EXPECT_EQ(environments[0]->name(), "mocked");
    EXPECT_EQ(environments[0]->hmacValue().size(), 66u);
    EXPECT_EQ(environments[5]->hmacValue(), "") << "no real key ships";
}

}  // namespace
