/*
 * Supplies fixed inputs whose encoded form is known, and a comparison for the result. HostSettings
 * decides what the body says about the app and device, fillFullRun what it says about the network
 * and tests, and expectSameJSON checks the two together against an expected document. The expected
 * texts in the tests repeat these values, so a change here must be carried over there.
 * HostSettings works on the process-wide main bundle, so only one should be alive at a time.
 */
#pragma once
// Shared pieces of the submission tests: the host's settings and device, a
// full stored run, and comparing JSON documents by value.

#include <gtest/gtest.h>

#include <cmath>

#include "Kerrow/DeviceInfo.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "Orbis/Bundle.hpp"
#include "TestSupport.hpp"

namespace linkprobekit::testing {

// A host bundle with version 2.4 and both settings, and a known device.
class HostSettings {
public:
    HostSettings() {
        write(
            "<key>BundleShortVersionString</key><string>2.4</string>"
            "<key>LPKit-AppID</key><string>app.test</string>"
            "<key>LPKit-BusinessCategory</key><string>retail</string>");
        // The device is set for the whole process, and the destructor puts back only the main
        // bundle.
        kerrow::DeviceInfo device;
        device.serialNumber = "SN-1";
        device.model = "x86_64";
        device.countryCode = "US";
        device.os = {kerrow::OSInfo(kerrow::PlatformType::Orbis, kerrow::SoftwareVersion{13, 1, 0})};
        kerrow::DeviceInfo::setRealDevice(device);
        kerrow::DeviceInfo::setIsMocked(false);
    }
    // Runs before folder_ is destroyed, so the main bundle never points at a folder that is gone.
    ~HostSettings() { orbis::Bundle::setMain(std::nullopt); }

    // Each call replaces all earlier entries; only the identifier is always written. The entries
    // go in as raw XML, and the bundle is made again afterwards so that it reflects the new file.
    void write(const std::string& entries) {
        vitrine::testing::writeFile(folder_.path() / "Info.plist",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                    "<key>BundleIdentifier</key><string>com.kelda.vzr.host</string>" +
                                        entries + "</dict></plist>\n");
        orbis::Bundle::setMain(orbis::Bundle(folder_.path()));
    }

private:
    vitrine::testing::TemporaryDirectory folder_;
};

// A manual run on Wi-Fi judged "Great": two throughput trials, two hosts,
// one Olvane result, one latency series.
inline void fillFullRun(NetworkTestResult& run) {
    // Expects a new run: the trials and hosts are added as children, so a second call would double
    // them. Nothing is saved here; that is left to the caller.
    run.setManualTest(true);
    run.setTestDate(bedrock::Date::fromUnix(1572972130.75));  // 2019-11-05 16:42:10.750 UTC
    run.setCollectedDualbandInfo(true);
    run.setCollectedInternalMetrics(true);
    auto wifi = run.makeChild<WirelessNetwork>();
    wifi->setSsid("StoreNet");
    wifi->setRssi(-52);
    wifi->setBssid("aa:bb:cc:dd:ee:ff");
    wifi->setPhyMode("802.11ac");
    wifi->setNoise(-92);
    wifi->setTransferRate(866);
    wifi->setChannel(36);
    wifi->setBand("5Ghz");
    wifi->setFrequency("5Ghz");
    wifi->setDualbandChannel(6);
    // The speeds lie on both sides of a rounding step: 86.5 goes up to 87 and 93.49 down to 93.
    const std::vector<std::tuple<const char*, double, const char*, double>> trials{
        {"https://speed.test/a", 86.5, "pod1", 64.0}, {"https://speed.test/b", 93.49, "pod2", 128.0}};
    for (const auto& [url, speed, pod, total] : trials) {
        auto record = run.makeChild<ThroughputTestResult>();
        record->setUrl(url);
        record->setSpeed(speed);
        record->setPod(pod);
        record->setTotalMegabytesDownloaded(total);
    }
    for (const char* host : {"a.test", "b.test"}) {
        auto record = run.makeChild<HostReachabilityTestResult>();
        record->setUrl(host);
        record->setReachable(true);
    }
    run.makeChild<OlvaneTestResult>()->setFoundOlvaneService(false);
    auto latency = run.makeChild<LatencyTestResult>();
    latency->setUrl("https://voice.test");
    latency->setTotalAttempts(10);
    latency->setTimeout(60.0);
    latency->setLatencies(std::vector<double>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29});
}

// Equal as JSON: members in any order, numbers by value.
inline bool sameJSON(const bedrock::Value& a, const bedrock::Value& b) {
    // Comes before the kind check so that an integer and a real can match. The tolerance is 1e-6,
    // scaled by the expected value when that is above 1: about 0.00087 for 866. NaN equals
    // nothing, itself included.
    if (a.isNumber() && b.isNumber())
        return std::fabs(*a.asReal() - *b.asReal()) <= 1e-6 * std::max(1.0, std::fabs(*b.asReal()));
    if (a.kind() != b.kind()) return false;
    if (const auto* x = a.asDictionary()) {
        const auto* y = b.asDictionary();
        // With equal counts, finding each key of one side in the other proves the key sets equal.
        // A missing member therefore differs from one that is null.
        if (x->keys().size() != y->keys().size()) return false;
        for (const auto& key : x->keys())
            if (!y->find(key) || !sameJSON(*x->find(key), *y->find(key))) return false;
        return true;
    }
    if (const auto* x = a.asArray()) {
        const auto* y = b.asArray();
        // Arrays must agree position by position, so the order of tests matters.
        if (x->size() != y->size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!sameJSON((*x)[i], (*y)[i])) return false;
        return true;
    }
    return a == b;
}

inline void expectSameJSON(const bedrock::Value& actual, const bedrock::Value& expected) {
    // Does not stop the test on a mismatch, and prints both documents because the comparison gives
    // no place of difference.
    EXPECT_TRUE(sameJSON(actual, expected))
        << "actual:   " << bedrock::describe(actual) << "\nexpected: " << bedrock::describe(expected);
}

}  // namespace linkprobekit::testing
