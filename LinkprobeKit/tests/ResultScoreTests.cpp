// Verdicts, problem lines and derived values of stored runs.

#include <gtest/gtest.h>

#include "Chronicle/Logger.hpp"
#include "Kerrow/Store.hpp"
#include "Kerrow/StoreSelectionMethod.hpp"
#include "LinkprobeKit/LinkprobeConfiguration.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/ResultScore.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "TestSupport.hpp"

namespace {

using namespace linkprobekit;
using vitrine::testing::TemporaryDirectory;

// This type and the two below are plain aggregates, so the tables can write runs as nested braces.
// The order of their fields is therefore part of each row.
struct Host {
    std::optional<std::string> url;
    bool reachable;
};
struct Latency {
    std::optional<std::string> url;
    // An empty list is a record with no measurements, while nullopt passes no list at all.
    std::optional<std::vector<double>> latencies;
};
struct RunSpec {
    std::vector<double> speeds;
    std::vector<Latency> latencies;
    std::vector<Host> hosts;
    bool collectedDualbandInfo = false;
    // With nullopt no Wi-Fi record is created, which differs from a record whose channel is -1.
    std::optional<std::int16_t> dualbandChannel;  // a Wi-Fi record with this channel
};

class ResultScoreTest : public ::testing::Test {
protected:
    // Records are added in the order of the spec, which matters where two of them name the same
    // target.
    std::shared_ptr<NetworkTestResult> make(const RunSpec& spec) {
        auto run = store.newSourceTestResult();
        for (double speed : spec.speeds) run->makeChild<ThroughputTestResult>()->setSpeed(speed);
        for (const auto& latency : spec.latencies) {
            auto record = run->makeChild<LatencyTestResult>();
            record->setUrl(latency.url);
            record->setLatencies(latency.latencies);
        }
        for (const auto& host : spec.hosts) {
            auto record = run->makeChild<HostReachabilityTestResult>();
            record->setUrl(host.url);
            record->setReachable(host.reachable);
        }
        run->setCollectedDualbandInfo(spec.collectedDualbandInfo);
        if (spec.dualbandChannel) run->makeChild<WirelessNetwork>()->setDualbandChannel(*spec.dualbandChannel);
        return run;
    }

    // Looks the key up in the language in force at the time of the call, so expected and actual
    // texts follow the same setting.
    static std::string L(const char* key) { return LinkprobeKit::localizedString(key); }

    TemporaryDirectory dir;
    // Declared after its directory so that it is destroyed first.
    ResultsStorageManager store{dir / "ResultsModel.sqlite"};
};

// Averages 25, well under the latency limit, so rows that use it test something else.
const Latency fast{"https://voice.test", std::vector<double>{20, 30}};

TEST_F(ResultScoreTest, VerdictsAndProblemLines) {
    struct Case {
        const char* what;
        RunSpec spec;
        ResultTier tier;
        // Listed in the order the description prints them, which is fixed: speed, hosts, dual
        // band, latency.
        std::vector<const char*> lines;  // keys; empty: all clear
    };
    // The limits are judged differently. Speed is rounded first, so 9 and 10 average 9.5 and pass
    // as 10, while 9.49 becomes 9 and fails. Latency is not rounded and must stay below 99, so
    // 98.99 passes. The repeated target u is judged by its later 150; averaging 10 and 150 would
    // give 80 and pass. Likewise u at 10 and v at 120 would pass on their average of 65, but the
    // worst one counts.
    const std::vector<Case> cases{
        {"fresh record",
         {},
         ResultTier::fixesRequired,
         {"SpeedProblemShortDescription", "CouldNotMeasureLatencyDescription"}},
        {"all good", {{50}, {fast}, {{"a.test", true}}}, ResultTier::great, {}},
        {"9.5 rounds up", {{9, 10}, {fast}}, ResultTier::great, {}},
        {"9.49 fails", {{9.49}, {fast}}, ResultTier::fixesRequired, {"SpeedProblemShortDescription"}},
        {"latency exactly 99",
         {{50}, {{"u", std::vector<double>{99}}}},
         ResultTier::fixesRequired,
         {"LatencyProblemShortDescription"}},
        {"latency 98.99", {{50}, {{"u", std::vector<double>{98.99}}}}, ResultTier::great, {}},
        {"empty latencies only",
         {{50}, {{"u", std::vector<double>{}}}},
         ResultTier::fixesRequired,
         {"CouldNotMeasureLatencyDescription"}},
        {"latency without url",
         {{50}, {{std::nullopt, std::vector<double>{10}}}},
         ResultTier::fixesRequired,
         {"CouldNotMeasureLatencyDescription"}},
        {"same target twice: the later wins",
         {{50}, {{"u", std::vector<double>{10}}, {"u", std::vector<double>{150}}}},
         ResultTier::fixesRequired,
         {"LatencyProblemShortDescription"}},
        {"two targets: the worst decides",
         {{50}, {{"u", std::vector<double>{10}}, {"v", std::vector<double>{120}}}},
         ResultTier::fixesRequired,
         {"LatencyProblemShortDescription"}},
        {"unreachable host",
         {{50}, {fast}, {{"a.test", true}, {"b.test", false}}},
         ResultTier::fixesRequired,
         {"HostReachableProblemShortDescription"}},
        {"unreachable without url",
         {{50}, {fast}, {{std::nullopt, false}}},
         ResultTier::fixesRequired,
         {"HostReachableProblemShortDescription"}},
        {"no second band",
         {{50}, {fast}, {}, true, -1},
         ResultTier::fixesRequired,
         {"NoDualbandProblemShortDescription"}},
        {"second band", {{50}, {fast}, {}, true, 6}, ResultTier::great, {}},
        {"band not collected", {{50}, {fast}, {}, false, -1}, ResultTier::great, {}},
        {"collected but no Wi-Fi", {{50}, {fast}, {}, true, std::nullopt}, ResultTier::great, {}},
        {"everything wrong",
         {{2}, {{"u", std::vector<double>{500}}}, {{"x", false}}, true, -1},
         ResultTier::fixesRequired,
         {"SpeedProblemShortDescription", "HostReachableProblemShortDescription", "NoDualbandProblemShortDescription",
          "LatencyProblemShortDescription"}},
    };
    for (const auto& c : cases) {
        auto run = make(c.spec);
        EXPECT_EQ(run->tier(), c.tier) << c.what;
        EXPECT_EQ(run->score().tier(), c.tier) << c.what;
        EXPECT_EQ(run->title(), L(c.tier == ResultTier::great ? "GreatResultTitle" : "BadResultTitle")) << c.what;
        std::string expected;
        for (const char* key : c.lines) {
            if (!expected.empty()) expected += "\n";
            // The speed text alone has a placeholder, filled with the required 10 Mbps.
            expected += std::string(key) == "SpeedProblemShortDescription" ? formatWithInteger(L(key), 10) : L(key);
        }
        if (c.lines.empty()) expected = "The network meets all requirements.";
        EXPECT_EQ(run->score().scoreDescription(), expected) << c.what;
    }
}

TEST_F(ResultScoreTest, EnglishTextsOfTheVerdict) {
    setenv("LANGUAGE", "en", 1);
    auto run = make({});
    EXPECT_EQ(run->title(), "Fixes Required");
    EXPECT_EQ(run->score().scoreDescription(), "Download speed is below 10 Mbps.\nLatency could not be measured.");
    EXPECT_EQ(rawValue(ResultTier::great), "Great");
    // The type_identity argument selects the enum to parse into, as the text alone cannot.
    // Matching is case-sensitive, so great in lower case finds nothing.
    EXPECT_EQ(fromRawValue(std::type_identity<ResultTier>(), "Fixes Required"), ResultTier::fixesRequired);
    EXPECT_FALSE(fromRawValue(std::type_identity<ResultTier>(), "great"));
}

TEST_F(ResultScoreTest, SpeedTextsAndAverages) {
    struct Case {
        std::vector<double> speeds;
        double average;
        const char* text;
    };
    const std::vector<Case> cases{{{}, 0.0, "< 1"},      {{0.99}, 0.99, "< 1"},     {{1.0}, 1.0, "1"},
                                  {{2.5}, 2.5, "3"},     {{2, 3}, 2.5, "3"},        {{9.49}, 9.49, "9"},
                                  {{100, 50}, 75, "75"}, {{1234.5}, 1234.5, "1235"}};
    for (const auto& c : cases) {
        auto run = make({c.speeds});
        EXPECT_DOUBLE_EQ(run->averageSpeed(), c.average);
        EXPECT_EQ(run->formattedSpeed(), c.text);
    }
}

// A run without latency records yields no map at all, not an empty one. Target v has no
// measurements and is left out instead of counting as 0. The judged value is the worst average,
// here 15 from (10 + 20) / 2 against 5.
TEST_F(ResultScoreTest, AverageLatenciesPerTarget) {
    EXPECT_FALSE(make({})->averageLatencies());
    auto run =
        make({{}, {{"u", std::vector<double>{10, 20}}, {"v", std::vector<double>{}}, {"w", std::vector<double>{5}}}});
    auto map = run->averageLatencies();
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (std::vector<std::pair<std::string, double>>{{"u", 15.0}, {"w", 5.0}}));
    EXPECT_EQ(run->judgedLatency(), 15.0);
    EXPECT_TRUE(run->score().acceptableLatency());
}

// No record and a negative record read the same, and one positive record is enough even after a
// negative one.
TEST_F(ResultScoreTest, ZeroConfigurationOutcome) {
    auto run = make({});
    EXPECT_FALSE(run->anyOlvaneServicesFound());
    run->makeChild<OlvaneTestResult>()->setFoundOlvaneService(false);
    EXPECT_FALSE(run->anyOlvaneServicesFound());
    run->makeChild<OlvaneTestResult>()->setFoundOlvaneService(true);
    EXPECT_TRUE(run->anyOlvaneServicesFound());
}

// The typed method and the raw text are two views of one stored value. An unknown text is kept as
// raw but reads as no method, and setting no method clears the raw text as well.
TEST_F(ResultScoreTest, StoreChoiceReadsAndWrites) {
    auto run = make({});
    EXPECT_FALSE(run->storeSelectionMethod());
    run->setStoreSelectionMethod(kerrow::StoreSelectionMethod::exhibd);
    EXPECT_EQ(run->storeSelectionMethodRaw(), "exhibd");
    run->setStoreSelectionMethodRaw("somewhere");
    EXPECT_FALSE(run->storeSelectionMethod());
    run->setStoreSelectionMethod(std::nullopt);
    EXPECT_FALSE(run->storeSelectionMethodRaw());

    kerrow::Store shop{.keldaId = 9, .storeName = "Shop", .zip = "N1"};
    run->setUserSelectedStore(shop);
    EXPECT_EQ(run->userSelectedStore(), shop);
    run->setUserSelectedStore(std::nullopt);
    EXPECT_FALSE(run->userSelectedStoreData());
}

// The last entry of tcpDomains is the exempt host. The exemption needs an exact, case-sensitive
// match, so EXEMPT.test still counts as a failure.
TEST_F(ResultScoreTest, OnlyTheLastConfiguredHostMayBeUnreachable) {
    // Before the configuration's first use in this process.
    vitrine::testing::writeFile(
        LinkprobeConfiguration::defaultPath(),
        "{\"tcpDomains\": [\"first.test\", \"exempt.test\"], \"vocellaHost\": \"\", \"speedTestBaseURL\": \"\"}");
    // The checks below make sense only with this list in force, so the test stops here otherwise.
    ASSERT_EQ(exemptReachabilityHost(), "exempt.test");
    EXPECT_TRUE(make({{50}, {fast}, {{"exempt.test", false}}})->allHostsReachable());
    EXPECT_EQ(make({{50}, {fast}, {{"exempt.test", false}, {"first.test", true}}})->tier(), ResultTier::great);
    EXPECT_FALSE(make({{50}, {fast}, {{"first.test", false}}})->allHostsReachable());
    EXPECT_FALSE(make({{50}, {fast}, {{"EXEMPT.test", false}}})->allHostsReachable());
    // A record without a URL cannot match the exempt host, so it fails the run even though the
    // other failure is excused.
    EXPECT_FALSE(make({{50}, {fast}, {{std::nullopt, false}, {"exempt.test", false}}})->allHostsReachable());
}

// Each function fills the first placeholder of its own kind and leaves later ones as text, so %s
// and %s becomes h.test and %s. The integer form accepts %d and %1$lld, the text form %@ and %s. A
// doubled percent sign shrinks to one even when nothing is filled, while %n, %x and a lone % at
// the end stay as they are.
TEST(TableFormats, OnlyTheExpectedPlaceholderIsFilled) {
    struct Case {
        const char* format;
        const char* integerResult;
        const char* textResult;
    };
    const std::vector<Case> cases{
        {"below %d Mbps", "below 10 Mbps", "below %d Mbps"},
        {"Host: %@", "Host: %@", "Host: h.test"},
        {"%s and %s", "%s and %s", "h.test and %s"},
        {"%d%% of %d", "10% of %d", "%d% of %d"},
        {"%1$lld / %n %x %", "10 / %n %x %", "%1$lld / %n %x %"},
        {"no placeholder", "no placeholder", "no placeholder"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatWithInteger(c.format, 10), c.integerResult) << c.format;
        EXPECT_EQ(formatWithText(c.format, "h.test"), c.textResult) << c.format;
    }
}

}  // namespace
