// The plain-text report of a stored run, in English and French, and the
// host settings it shows.

#include <gtest/gtest.h>

#include "BedrockValue/JSONDecoder.hpp"
#include "Kerrow/DeviceInfo.hpp"
#include "Kerrow/Store.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "Orbis/Bundle.hpp"
#include "Orbis/Clock.hpp"
#include "TestSupport.hpp"

namespace {

using namespace linkprobekit;
using vitrine::testing::TemporaryDirectory;

const bedrock::Date reportTime = bedrock::Date::fromUnix(1700000000);  // 2023-11-14 22:13:20 UTC

// The extra text goes into the dict as raw XML, so it must be complete key and value pairs,
// already escaped. A test calls this again to replace the settings while the bundle stays in use.
void writeHostInfo(const std::filesystem::path& folder, const std::string& extra) {
    vitrine::testing::writeFile(folder / "Info.plist",
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                "<key>BundleIdentifier</key><string>com.kelda.vzr.host</string>"
                                "<key>BundleShortVersionString</key><string>3.2.1</string>" +
                                    extra + "</dict></plist>\n");
}

// Main bundle, device and clock are process-wide, so SetUp fixes all of them before a report is
// made. Tests choose the language themselves through LANGUAGE.
class ResultReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The category is deliberately an integer: a setting that is not a string counts as
        // absent, so reports show it as Not Available.
        writeHostInfo(host.path(),
                      "<key>LPKit-AppID</key><string>app.test</string>"
                      "<key>LPKit-BusinessCategory</key><integer>7</integer>");
        orbis::Bundle::setMain(orbis::Bundle(host.path()));
        kerrow::DeviceInfo device;
        device.countryCode = "GB";
        // Of these two entries the report shows the Orbis one, with version 12.1.0.
        device.os = {kerrow::OSInfo(kerrow::PlatformType::Cirrus, kerrow::SoftwareVersion{1}),
                     kerrow::OSInfo(kerrow::PlatformType::Orbis, kerrow::SoftwareVersion{12, 1, 0})};
        kerrow::DeviceInfo::setRealDevice(device);
        kerrow::DeviceInfo::setIsMocked(false);
        // The report carries the current time, so a clock that stands still makes its date line
        // predictable.
        orbis::Clock::setCurrent(std::make_shared<orbis::ManualClock>(reportTime, orbis::TimeZone::gmt()));
    }
    void TearDown() override {
        orbis::Clock::setCurrent(nullptr);
        orbis::Bundle::setMain(std::nullopt);
        // The environment outlives a test, so the language must not carry over into the next one.
        unsetenv("LANGUAGE");
    }

    // Builds a run that fills the report's sections and adds records that must not show up in it.
    // Several of those carry a text saying so, which makes a wrong pick easy to spot in a failure.
    std::shared_ptr<NetworkTestResult> fullRun() {
        auto run = store.newSourceTestResult();
        // This date lies in 2020 while the clock stands in 2023, so a 2020 in a report could only
        // come from the test date.
        run->setTestDate(bedrock::Date::fromUnix(1600000000));
        run->setCollectedInternalMetrics(true);
        run->setCollectedDualbandInfo(true);
        run->setLocation(orbis::GeoLocation(51.50722, -0.1275));
        // Company and longitude are left unset on purpose. The report prints the first as Not
        // Available and the second as 0.0.
        run->setUserSelectedStore(kerrow::Store{.keldaId = 4711,
                                                .storeName = "High Street",
                                                .address = "1 High Street",
                                                .city = "London",
                                                .zip = "W1",
                                                .latitude = 51.5});
        run->setStoreSelectionMethodRaw("storePicker");

        auto throughput = run->makeChild<ThroughputTestResult>();
        throughput->setPod("pod-lhr-3");
        throughput->setSpeed(87.25);
        throughput->setTotalMegabytesDownloaded(133.75);
        // The speeds are averaged over both trials, (87.25 + 12.75) / 2 = 50, whereas the serving
        // node is taken from the first.
        auto second = run->makeChild<ThroughputTestResult>();
        second->setPod("second trial, not reported");
        second->setSpeed(12.75);

        // The first pair spells out its type because the element type of the list is deduced from
        // it. The record without a host gets no line in the report.
        for (auto [host, reachable] :
             {std::pair<std::optional<std::string>, bool>{"a.test", true}, {std::nullopt, false}, {"b.test", false}}) {
            auto record = run->makeChild<HostReachabilityTestResult>();
            record->setUrl(host);
            record->setReachable(reachable);
        }
        auto latency = run->makeChild<LatencyTestResult>();
        latency->setUrl("https://voice.test");
        // Each value is rounded to a whole number and then printed with one decimal, so 12.4 shows
        // as 12.0ms and 15.6 as 16.0ms. One packet lost in ten attempts gives 10.0%.
        latency->setLatencies(std::vector<double>{12.4, 15.6});
        latency->setPacketsLost(1);
        latency->setTotalAttempts(10);
        run->makeChild<LatencyTestResult>()->setLatencies(std::vector<double>{});
        run->makeChild<LatencyTestResult>()->setUrl("no list: skipped");
        run->makeChild<OlvaneTestResult>()->setFoundOlvaneService(true);

        // No dual-band channel is set, and as dual-band information counts as collected, the
        // report says Dual Band: No.
        auto wifi = run->makeChild<WirelessNetwork>();
        wifi->setSsid("Shop Wi-Fi");
        wifi->setFrequency("5Ghz");
        wifi->setPhyMode("802.11ac");
        wifi->setChannel(36);
        wifi->setRssi(-52);
        wifi->setNoise(-91);
        wifi->setTransferRate(866);
        // A run may hold both network records. The Wi-Fi one is shown while internal metrics count
        // as collected, the cellular one otherwise.
        run->makeChild<CellularNetwork>()->setCarrier("not shown: Wi-Fi wins");
        return run;
    }

    // Members are destroyed in reverse order, so the store goes before the directory that holds
    // its database. Keep it last.
    TemporaryDirectory host;
    TemporaryDirectory dir;
    ResultsStorageManager store{dir / "ResultsModel.sqlite"};
};

// Compares the whole text, so order, blank lines and tabs are all fixed here. The unreachable
// b.test is enough for the overall result, although the average speed of 50 is fine. Only the
// first line of the store's address is indented, since its parts are joined by bare newlines.
TEST_F(ResultReportTest, FullRunInEnglish) {
    setenv("LANGUAGE", "en", 1);
    const std::string expected =
        "Network Check Results\n"
        "14/11/2023, 22:13\n"
        "Overall Result: Fixes Required\n"
        "=============\n\n"
        "Download Speed: 50 Mbps\n"
        "Total Downloaded: 133.75MB\n"
        "Serving Node: pod-lhr-3\n\n"
        "Host Reachability\n"
        "[✓] a.test\n"
        "[X] b.test\n\n"
        "Latency\n"
        "Host: https://voice.test — Latencies: 12.0ms, 16.0ms\n"
        "Packet Loss: 10.0%\n"
        "Packets Lost: 1\n"
        "Total Attempts: 10\n\n"
        "Host: No Host URL — \n"
        "Packet Loss: Not Available\n"
        "Packets Lost: 0\n"
        "Total Attempts: 0\n\n"
        "Demo Service Discovery\n"
        "A demo service was found on the network.\n\n"
        "Wi-Fi Network:\n"
        "Network Name: Shop Wi-Fi\n"
        "Network Type: 802.11ac\n"
        "Frequency: Channel 36 (5Ghz)\n"
        "Transfer Rate: 866 Mbps\n"
        "Signal Strength: -52 dBm\n"
        "Noise: -91 dBm\n"
        "Dual Band: No\n"
        "Test Location:\n"
        "51.50722, -0.1275\n\n"
        "Store\n"
        "\t Store ID: 4711\n"
        "\t Name: High Street\n"
        "\t Company: Not Available\n"
        "\t Address: 1 High Street\nLondon\nW1\n"
        "\t Location: 51.5, 0.0\n"
        "\t Selection Method: storePicker\n\n"
        "Application\n"
        "App ID: app.test\n"
        "Version: 3.2.1\n"
        "Business Category: Not Available\n\n"
        "Device\n"
        "Model: Not Available\n"
        "Country Code: GB\n"
        "Platform: Orbis\n"
        "Version: 12.1.0";
    // Language and date format are chosen separately: LANGUAGE selects the texts, the locale
    // argument the form of the date.
    EXPECT_EQ(fullRun()->emailDescription(std::nullopt, "en_GB"), expected);
}

// Without records, the sections for hosts, latency, network, location and store vanish, headings
// included. Speed and demo service remain, because having no record still has a meaning there: an
// average of 0 prints as < 1, and no service was found.
TEST_F(ResultReportTest, EmptyRunInEnglishAndFrench) {
    auto run = store.newSourceTestResult();
    setenv("LANGUAGE", "en", 1);
    EXPECT_EQ(run->emailDescription(std::nullopt, "en_GB"),
              "Network Check Results\n14/11/2023, 22:13\nOverall Result: Fixes Required\n=============\n\n"
              "Download Speed: < 1 Mbps\n\n"
              "Demo Service Discovery\nNo demo services were found on the network.\n\n"
              "Application\nApp ID: app.test\nVersion: 3.2.1\nBusiness Category: Not Available\n\n"
              "Device\nModel: Not Available\nCountry Code: GB\nPlatform: Orbis\nVersion: 12.1.0");
    setenv("LANGUAGE", "fr", 1);
    EXPECT_EQ(
        run->emailDescription(std::nullopt, "fr_FR"),
        "Résultats du contrôle réseau\n14/11/2023 22:13\nRésultat global: Corrections nécessaires\n=============\n\n"
        "Débit descendant: < 1 Mbps\n\n"
        "Découverte du service de démonstration\nAucun service de démonstration trouvé sur le réseau.\n\n"
        "Application\nIdentifiant de l’app: app.test\nVersion: 3.2.1\nCatégorie d’activité: Non disponible\n\n"
        "Appareil\nModèle: Non disponible\nCode pays: GB\nPlateforme: Orbis\nVersion: 12.1.0");
}

// The report's time is the clock's, at the clock's offset from GMT.
TEST_F(ResultReportTest, DatesTheReportAtTheClocksOffset) {
    setenv("LANGUAGE", "en", 1);
    auto run = store.newSourceTestResult();
    // From 22:13:20 GMT, adding 5:30 gives 03:43 on the next day, taking off 3 hours gives 19:13,
    // and taking off 1:01:01 gives 21:12:19. The last row would read 21:13 if only whole hours of
    // the offset counted. The US time has a narrow no-break space before PM.
    const struct {
        int secondsFromGMT;
        const char* locale;
        const char* line;
    } cases[] = {
        {5 * 3600 + 1800, "en_GB", "15/11/2023, 03:43"},
        {-3 * 3600, "en_US", "11/14/23, 7:13\u202fPM"},
        {-(3600 + 61), "fr_FR", "14/11/2023 21:12"},
    };
    for (const auto& c : cases) {
        // The zone name is the same for all rows and fits just the first, so the expected lines
        // depend on the seconds alone.
        orbis::Clock::setCurrent(
            std::make_shared<orbis::ManualClock>(reportTime, orbis::TimeZone::fixed(c.secondsFromGMT, "Asia/Kolkata")));
        const std::string text = run->emailDescription(std::nullopt, c.locale);
        // The inner find locates the first newline and the outer one the second, so the title and
        // date lines are compared without the newline that ends them.
        EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1)), std::string("Network Check Results\n") + c.line)
            << c.secondsFromGMT;
    }
}

// Some pieces stay as they are in a French report: the word Channel with its band, the raw
// selection method, and the decimal point in 12.0ms. Checking pieces instead of the full text
// keeps the test to these and a few translated labels.
TEST_F(ResultReportTest, FullRunInFrenchKeepsTheFixedPieces) {
    setenv("LANGUAGE", "fr", 1);
    const std::string text = fullRun()->emailDescription(std::nullopt, "fr_FR");
    for (const char* piece :
         {"Résultats du contrôle réseau\n14/11/2023 22:13\n", "Hôte : https://voice.test — Latences: 12.0ms, 16.0ms\n",
          "Perte de paquets: Non disponible\n", "Fréquence: Channel 36 (5Ghz)\n", "Double bande: Non\nLieu du test:\n",
          "\t Méthode de sélection: storePicker\n\n"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n--- in ---\n" << text;
}

TEST_F(ResultReportTest, VariantsOfTheNetworkAndStoreBlocks) {
    setenv("LANGUAGE", "en", 1);
    auto run = fullRun();
    // Without collected dual-band information the Dual Band line gives way to a blank line, which
    // is why two newlines are expected before Test Location.
    run->setCollectedDualbandInfo(false);
    // The raw text is stored as given, but it matches no known method and so is reported as
    // unavailable.
    run->setStoreSelectionMethodRaw("somehow");
    std::string text = run->emailDescription(std::nullopt, "en_GB");
    EXPECT_NE(text.find("Noise: -91 dBm\n\nTest Location:"), std::string::npos) << text;
    EXPECT_NE(text.find("Selection Method: Not Available\n"), std::string::npos) << text;

    run->setCollectedInternalMetrics(false);  // the cellular record shows instead
    run->cellularNetwork()->setRadioTechnology(std::nullopt);
    text = run->emailDescription(std::nullopt, "en_GB");
    EXPECT_NE(
        text.find(
            "Cellular Network\nCarrier: not shown: Wi-Fi wins\nRadio Technology: Not Available\n\nTest Location:"),
        std::string::npos)
        << text;
    // The Wi-Fi record is still in the run, so its absence here shows that the flag decides and
    // not the data.
    EXPECT_EQ(text.find("Wi-Fi Network"), std::string::npos);

    // The report time is the moment it is made, never the test date.
    EXPECT_EQ(text.find("2020"), std::string::npos);
}

// The file is rewritten and then removed under a bundle that is already installed, so a value
// remembered from an earlier read would fail here. The rewrite also swaps the types: the ID
// becomes a number and drops out, the category becomes a string and appears.
TEST_F(ResultReportTest, HostSettingsAreReadAfreshAndMustBeTexts) {
    EXPECT_EQ(LinkprobeKit::shared().appID(), "app.test");
    EXPECT_FALSE(LinkprobeKit::shared().businessCategory());  // a number
    writeHostInfo(host.path(),
                  "<key>LPKit-AppID</key><integer>5</integer>"
                  "<key>LPKit-BusinessCategory</key><string>Retail</string>");
    EXPECT_FALSE(LinkprobeKit::shared().appID());
    EXPECT_EQ(LinkprobeKit::shared().businessCategory(), "Retail");
    std::filesystem::remove(host.path() / "Info.plist");
    EXPECT_FALSE(LinkprobeKit::shared().appID());
}

// This test has no fixture, so it sets LANGUAGE itself and clears it at the end.
TEST(LinkprobeKitBundle, ResourcesAndTexts) {
    setenv("LANGUAGE", "en", 1);
    const orbis::Bundle bundle = LinkprobeKit::bundle();
    EXPECT_EQ(bundle.bundleIdentifier(), LinkprobeKit::bundleIdentifier);
    EXPECT_EQ(linkprobeKitBundle().path(), bundle.path());
    for (const char* image : {"Checkmark", "Xmark", "Chevron"}) EXPECT_TRUE(bundle.url(image, "png")) << image;
    ASSERT_TRUE(bundle.url("countries", "json"));
    const bedrock::Value countries =
        bedrock::JSONDecoder::parse(vitrine::testing::readFile(*bundle.url("countries", "json")));
    // Must be an ASSERT, since the next line dereferences the dictionary and its content entry.
    ASSERT_TRUE(countries.asDictionary() && countries.asDictionary()->find("content"));
    EXPECT_GT(countries.asDictionary()->find("content")->asArray()->size(), 200u);
    EXPECT_EQ(LinkprobeKit::localizedString("GreatResultTitle", "verdict"), "Great");
    // A key without a text comes back as itself, so a missing translation is visible rather than
    // blank.
    EXPECT_EQ(LinkprobeKit::localizedString("NoSuchTextKey"), "NoSuchTextKey");
    EXPECT_EQ(LinkprobeKit::localizedString("SubmittingResultsTitle"), "Submitting Results");
    // The change takes effect at the next lookup, so texts must not be remembered across
    // languages.
    setenv("LANGUAGE", "fr", 1);
    EXPECT_EQ(LinkprobeKit::localizedString("GreatResultTitle"), "Excellent");
    unsetenv("LANGUAGE");
}

}  // namespace
