#pragma once
// The check result both store benchmarks save.

#include <vector>

#include "LinkprobeKit/ResultsModel.hpp"

namespace vitrine::bench {

inline const std::vector<double> kLatencies{12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
inline const char* const kHosts[] = {"a.test", "b.test", "c.test"};

// A run as a check leaves it: one throughput, one latency series of ten,
// three hosts, the zero-configuration outcome and a Wi-Fi record.
inline void fillRun(linkprobekit::NetworkTestResult& run, int index) {
    run.setManualTest(false);
    run.setTestDate(bedrock::Date{700000000.0 + index});
    auto throughput = run.makeChild<linkprobekit::ThroughputTestResult>();
    throughput->setUrl("https://speed.test/test_64MB.bin");
    throughput->setSpeed(40 + index % 50);
    throughput->setTotalMegabytesDownloaded(96);
    auto latency = run.makeChild<linkprobekit::LatencyTestResult>();
    latency->setUrl("https://voice.test");
    latency->setLatencies(kLatencies);
    latency->setTotalAttempts(10);
    for (const char* host : kHosts) {
        auto record = run.makeChild<linkprobekit::HostReachabilityTestResult>();
        record->setUrl(host);
        record->setReachable(true);
    }
    run.makeChild<linkprobekit::OlvaneTestResult>()->setFoundOlvaneService(index % 2 == 0);
    auto wifi = run.makeChild<linkprobekit::WirelessNetwork>();
    wifi->setSsid("Shop");
    wifi->setChannel(36);
}

}  // namespace vitrine::bench
