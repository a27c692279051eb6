// The cellular network info test over a telephony back-end double, the
// technology names, and the ModemManager back-end against a private bus.

#include <gtest/gtest.h>

#include "BusSandbox.hpp"
#include "FakeModemManager.hpp"
#include "LinkprobeKit/CellularNetworkInfoTest.hpp"
#include "LinkprobeTestSupport.hpp"
#include "RadioTestDoubles.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

namespace {

// Installs a fake telephony back-end for one scope and clears it again on the way out, so the
// facts of one test can't leak into the next. Since the back-end is shared by the whole process,
// keep two of these from overlapping: the first to end would remove the back-end of the other.
struct ScopedTelephony {
    explicit ScopedTelephony(orbis::CellularFacts facts) {
        orbis::TelephonyBackend::setShared(std::make_shared<FakeTelephony>(std::move(facts)));
    }
    ~ScopedTelephony() { orbis::TelephonyBackend::setShared(nullptr); }
};

// Runs a fresh test once and returns what its handler received. The result is checked straight
// after start, with no event loop spun in between, so a test that answered later would fail here.
// On such a failure an empty result is returned, which lets the caller's own expectations still
// run. Once it has answered, the test is expected to be neither running nor completed.
CellularNetworkInfoTest::TestResult readOnce(int* calls = nullptr) {
    auto test = CellularNetworkInfoTest::make({60.0});
    std::optional<CellularNetworkInfoTest::TestResult> result;
    test->start([&](NetworkTestable&, const std::any& value) {
        result = std::any_cast<CellularNetworkInfoTest::TestResult>(value);
        if (calls) ++*calls;
    });
    EXPECT_TRUE(result) << "answered before start returned";
    EXPECT_FALSE(test->running());
    EXPECT_FALSE(test->completed());
    return result.value_or(CellularNetworkInfoTest::TestResult{});
}

}  // namespace

TEST(OrbisRadioAccessTechnology, IdentifiersAndRawValues) {
    // Most identifiers map to a text close to their own name. The exceptions matter: eHRPD reads
    // "HRPD", while NR has no text of its own and falls into "Unknown" together with strings that
    // aren't recognised.
    const std::pair<const char*, const char*> table[] = {
        {orbis::radioaccess::GPRS, "GPRS"},
        {orbis::radioaccess::EDGE, "EDGE"},
        {orbis::radioaccess::WCDMA, "WCDMA"},
        {orbis::radioaccess::HSDPA, "HSDPA"},
        {orbis::radioaccess::HSUPA, "HSUPA"},
        {orbis::radioaccess::CDMA1x, "CDMA 1x"},
        {orbis::radioaccess::CDMAEVDORev0, "CDMA EVDO Rev0"},
        {orbis::radioaccess::CDMAEVDORevA, "CDMA EVDO RevA"},
        {orbis::radioaccess::CDMAEVDORevB, "CDMA EVDO RevB"},
        {orbis::radioaccess::eHRPD, "HRPD"},
        {orbis::radioaccess::LTE, "LTE"},
        {orbis::radioaccess::NR, "Unknown"},
        {"something else", "Unknown"},
    };
    for (const auto& [identifier, text] : table) {
        EXPECT_EQ(rawValue(radioAccessTechnologyFromOrbisTelephonyString(identifier)), text) << identifier;
    }
    using T = OrbisRadioAccessTechnology;
    // The way back from text is exact and case-sensitive. "Unknown" is a raw value in its own
    // right, so it gives a case, whereas a text that matches nothing gives nullopt.
    EXPECT_EQ(fromRawValue(std::type_identity<T>{}, "CDMA 1x"), T::CDMA1x);
    EXPECT_EQ(fromRawValue(std::type_identity<T>{}, "cdma 1x"), std::nullopt);
    EXPECT_EQ(fromRawValue(std::type_identity<T>{}, "Unknown"), T::Unknown);
}

TEST(OrbisRadioAccessTechnology, ModemManagerBitsPickTheMostCapable) {
    // Each number is a bit mask, and several bits may be set at once. With bits 14 and 5 set the
    // mask is 16384 + 32 = 16416, and LTE wins over WCDMA.
    const std::pair<std::uint32_t, const char*> table[] = {
        {1u << 14, orbis::radioaccess::LTE},          {(1u << 14) | (1u << 5), orbis::radioaccess::LTE},
        {1u << 5, orbis::radioaccess::WCDMA},         {1u << 6, orbis::radioaccess::HSDPA},
        {1u << 8, orbis::radioaccess::HSUPA},         {1u << 4, orbis::radioaccess::EDGE},
        {1u << 3, orbis::radioaccess::GPRS},          {1u << 10, orbis::radioaccess::CDMA1x},
        {1u << 12, orbis::radioaccess::CDMAEVDORevA}, {1u << 15, orbis::radioaccess::NR},
    };
    for (const auto& [bits, identifier] : table)
        EXPECT_EQ(orbis::radioAccessForModemManagerBits(bits), identifier) << bits;
    // An empty mask gives no identifier at all, which later shows as an absent technology and not
    // as "Unknown".
    EXPECT_EQ(orbis::radioAccessForModemManagerBits(0), std::nullopt);
}

TEST(CellularNetworkInfoTest, ReadsTheFactsSynchronously) {
    // The facts are, in order, the technology, whether a SIM is present, the carrier name and the
    // signal.
    ScopedTelephony telephony({orbis::radioaccess::LTE, true, "Carrier One", 71});
    int calls = 0;
    auto result = readOnce(&calls);
    EXPECT_EQ(result.carrier, "Carrier One");
    EXPECT_EQ(result.cellularTechnology, "LTE");
    EXPECT_EQ(result.signalStrength, 71);
    // A second, separate test shares the counter. A total of 2 therefore means that each start
    // called its handler exactly once.
    readOnce(&calls);
    EXPECT_EQ(calls, 2);

    // The store has to be in place before saveResult runs, as that is where the record is looked
    // for afterwards.
    ScopedResultsStore store;
    RunRecord run;
    result.saveResult(run.record);
    ASSERT_TRUE(store.store->cellular);
    EXPECT_EQ(*store.store->cellular, (CellularNetworkRecord{"Carrier One", "LTE", 71}));
    // The result is wrapped in std::any because that is the form in which a completion handler
    // gets it; it must still be recognised as savable from there.
    EXPECT_NE(savableResult(std::any(result)), nullptr);
}

TEST(CellularNetworkInfoTest, MissingFactsAreAbsentAndTheSignalZero) {
    {
        // The carrier name is given on purpose although the SIM flag is false: the flag decides,
        // and the name is dropped. The technology is still reported, and the missing signal
        // becomes 0.
        ScopedTelephony telephony({orbis::radioaccess::eHRPD, false, "Ignored", std::nullopt});  // no SIM
        auto result = readOnce();
        EXPECT_FALSE(result.carrier);
        EXPECT_EQ(result.cellularTechnology, "HRPD");
        EXPECT_EQ(result.signalStrength, 0);
    }
    {
        // A technology that is missing stays absent, unlike an identifier that isn't recognised,
        // which reads "Unknown". The saved record keeps the same absences.
        ScopedTelephony telephony({std::nullopt, true, std::nullopt, std::nullopt});
        auto result = readOnce();
        EXPECT_FALSE(result.cellularTechnology);
        ScopedResultsStore store;
        RunRecord run;
        result.saveResult(run.record);
        EXPECT_EQ(*store.store->cellular, (CellularNetworkRecord{std::nullopt, std::nullopt, 0}));
    }
    {
        ScopedResultsStore store;  // signals outside 16 bits are clamped
        RunRecord run;
        CellularNetworkInfoTest::TestResult result;
        // 1 << 20 is 1048576, far above 32767, the largest signed 16-bit value, so the record
        // holds 32767 and not a wrapped number.
        result.signalStrength = 1 << 20;
        result.saveResult(run.record);
        EXPECT_EQ(store.store->cellular->signalStrength, 32767);
    }
}

TEST(CellularNetworkInfoTest, WithoutModemManagerEverythingIsAbsent) {
    // The default back-end on a bus address where nothing listens.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vitrine-test-bus", 1);
    // The address is in the environment before the default back-end is put to use, so its
    // connection attempt fails and the facts stay empty.
    orbis::TelephonyBackend::setShared(nullptr);
    auto result = readOnce();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_FALSE(result.carrier);
    EXPECT_FALSE(result.cellularTechnology);
    EXPECT_EQ(result.signalStrength, 0);
}

TEST(CellularNetworkInfoTest, ReadsTheFirstModemOfModemManager) {
    BusSandbox sandbox;
    ASSERT_TRUE(sandbox.ready()) << sandbox.reason();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", sandbox.address().c_str(), 1);
    orbis::TelephonyBackend::setShared(nullptr);
    // One object tree, written as GVariant text for the fake to serve, and the three values the
    // test should read from it.
    struct Case {
        const char* objects;
        std::optional<std::string> carrier;
        std::optional<std::string> technology;
        std::int64_t signal;
    };
    // In the first case 16384 is 1 << 14, hence LTE, and the signal is the first number of the
    // pair. In the second, 96 is 64 + 32, bits 6 and 5, and HSDPA wins over WCDMA; the SIM path
    // '/' stands for no SIM. The last needs its type written out, since GVariant can't infer one
    // from an empty dictionary.
    const Case cases[] = {
        {"{objectpath '/org/freedesktop/ModemManager1/Modem/0': {'org.freedesktop.ModemManager1.Modem': "
         "{'AccessTechnologies': <uint32 16384>, 'SignalQuality': <(uint32 64, true)>, "
         "'Sim': <objectpath '/org/freedesktop/ModemManager1/SIM/0'>}, "
         "'org.freedesktop.ModemManager1.Modem.Modem3gpp': {'OperatorName': <'Carrier One'>}}}",
         "Carrier One", "LTE", 64},
        {"{objectpath '/org/freedesktop/ModemManager1/Modem/3': {'org.freedesktop.ModemManager1.Modem': "
         "{'AccessTechnologies': <uint32 96>, 'SignalQuality': <(uint32 20, false)>, 'Sim': <objectpath '/'>}}}",
         std::nullopt, "HSDPA", 20},
        {"@a{oa{sa{sv}}} {}", std::nullopt, std::nullopt, 0},  // no modem
    };
    for (const auto& c : cases) {
        // The fake lives for one iteration only, so its bus name is free again before the next
        // case claims it.
        FakeModemManager modemManager(sandbox.address(), c.objects);
        ASSERT_TRUE(modemManager.ready());
        auto result = readOnce();
        EXPECT_EQ(result.carrier, c.carrier) << c.objects;
        EXPECT_EQ(result.cellularTechnology, c.technology) << c.objects;
        EXPECT_EQ(result.signalStrength, c.signal) << c.objects;
    }
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
