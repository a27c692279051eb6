/*
 * Lets the network-check tests watch a suite from outside: callbacks become lines of text, saved
 * records stay in memory, and the shared results store is swapped for the length of a scope. A
 * test sets the delegate, starts the suite, spins the main run loop until the finish count rises,
 * and then compares the recorded lines with an expected list. Callbacks and saves can come from
 * worker threads, so both recorders write under a mutex.
 */
#pragma once
// Shared helpers for the network-check tests: a recording suite delegate, a
// scripted fake test, a results store double, and run-loop spinning.

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LinkprobeKit/NetworkTestSuite.hpp"
#include "LinkprobeKit/ResultsStoring.hpp"
#include "Orbis/RunLoop.hpp"

namespace linkprobetest {

using namespace std::chrono_literals;

// Waiting runs the main run loop, so blocks queued to the main queue get their turn; a sleep here
// would hold them back. A predicate that stays false makes this a fixed pause.
inline bool spinUntil(const std::function<bool()>& predicate, orbis::Seconds limit = orbis::Seconds(10)) {
    return orbis::RunLoop::main().spinUntil(predicate, limit);
}

// Records every callback as one line of text, thread-safe.
class RecordingSuiteDelegate : public linkprobekit::NetworkTestSuiteDelegate {
public:
    void testUpdated(linkprobekit::NetworkTestable& test, double progress) override {
        // std::to_string writes six decimals and the first four characters are kept, so 0.5
        // becomes "0.50" and 1 becomes "1.00". This cuts and doesn't round: 0.999 becomes "0.99".
        add("updated " + name(test) + " " + std::to_string(progress).substr(0, 4));
    }
    void testFinished(linkprobekit::NetworkTestable& test, const std::any& result) override {
        // Only a payload stored as exactly std::string is shown as text. Any other type, a const
        // char* included, is written as "?" instead of throwing from any_cast.
        std::string text = result.type() == typeid(std::string) ? std::any_cast<std::string>(result) : "?";
        add("finished " + name(test) + " " + text);
    }
    void testStarted(linkprobekit::NetworkTestable& test) override { add("started " + name(test)); }
    void testStartedNewTrial(linkprobekit::NetworkTestable& test, int trial) override {
        add("trial " + name(test) + " " + std::to_string(trial));
    }
    void suiteProgressUpdated(double progress) override { add("progress " + std::to_string(progress).substr(0, 4)); }
    void suiteFinished(linkprobekit::NetworkTestSuite&, const linkprobekit::TestResults& results) override {
        // The results and the event line go in under one lock, so a thread that sees the new
        // finish count also finds the line in snapshot(). The line is pushed directly because
        // add() would lock the same non-recursive mutex again.
        std::lock_guard lock(mutex_);
        finishedResults.push_back(results);
        events.push_back("suiteFinished " + std::to_string(results.size()));
    }

    // Returns a copy, so a test can compare it while later callbacks go on appending.
    std::vector<std::string> snapshot() const {
        std::lock_guard lock(mutex_);
        return events;
    }
    std::size_t finishCount() const {
        std::lock_guard lock(mutex_);
        return finishedResults.size();
    }

    // Callbacks call this before they take the lock, so set it before the suite starts. The
    // default gives every test the same name.
    std::function<std::string(linkprobekit::NetworkTestable&)> name = [](auto&) { return std::string("test"); };
    // Public but written under the private mutex; read it directly only once finishCount() shows
    // that the run has ended.
    std::vector<linkprobekit::TestResults> finishedResults;

private:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events.push_back(std::move(event));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events;
};

// Keeps what the tests save, by kind, in insertion order.
class RecordingResultsStore : public linkprobekit::ResultsStoring {
public:
    void insertHostReachabilityTest(linkprobekit::NetworkTestResult&,
                                    linkprobekit::HostReachabilityRecord record) override {
        std::lock_guard lock(mutex);
        hosts.push_back(std::move(record));
    }
    void insertThroughputTest(linkprobekit::NetworkTestResult&, linkprobekit::ThroughputRecord record) override {
        std::lock_guard lock(mutex);
        throughputs.push_back(std::move(record));
    }
    void insertLatencyTest(linkprobekit::NetworkTestResult&, linkprobekit::LatencyRecord record) override {
        std::lock_guard lock(mutex);
        latencies.push_back(std::move(record));
    }
    void insertOlvaneTest(linkprobekit::NetworkTestResult&, linkprobekit::OlvaneTestRecord record) override {
        std::lock_guard lock(mutex);
        olvanes.push_back(record);
    }
    void setCellularNetwork(linkprobekit::NetworkTestResult&, linkprobekit::CellularNetworkRecord record) override {
        std::lock_guard lock(mutex);
        cellular = std::move(record);
    }
    void setWirelessNetwork(linkprobekit::NetworkTestResult&, linkprobekit::WirelessNetworkRecord record) override {
        std::lock_guard lock(mutex);
        wireless = std::move(record);
    }
    void markCollectedInternalMetrics(linkprobekit::NetworkTestResult&) override {
        std::lock_guard lock(mutex);
        collectedInternalMetrics = true;
    }
    bool setDualbandChannel(linkprobekit::NetworkTestResult&, std::int16_t channel) override {
        std::lock_guard lock(mutex);
        // A channel is accepted only after setWirelessNetwork has stored a network. Before that
        // the call answers false and leaves both dualband fields as they were.
        if (!wireless) return false;
        dualbandChannel = channel;
        collectedDualbandInfo = true;
        return true;
    }
    void save() override {
        std::lock_guard lock(mutex);
        ++saves;
    }

    // Public so that a test can hold it while reading the fields below, which tests still at work
    // may be changing.
    std::mutex mutex;
    std::vector<linkprobekit::HostReachabilityRecord> hosts;
    std::vector<linkprobekit::ThroughputRecord> throughputs;
    std::vector<linkprobekit::LatencyRecord> latencies;
    std::vector<linkprobekit::OlvaneTestRecord> olvanes;
    std::optional<linkprobekit::CellularNetworkRecord> cellular;
    std::optional<linkprobekit::WirelessNetworkRecord> wireless;
    // Empty means that no channel was accepted, which a plain number could not tell from channel
    // 0.
    std::optional<std::int16_t> dualbandChannel;
    bool collectedInternalMetrics = false;
    bool collectedDualbandInfo = false;
    int saves = 0;
};

// Installs a recording store for one test and removes it afterwards.
struct ScopedResultsStore {
    std::shared_ptr<RecordingResultsStore> store = std::make_shared<RecordingResultsStore>();
    ScopedResultsStore() { linkprobekit::ResultsStoring::setShared(store); }
    // Clears the shared store and doesn't bring back an earlier one, so scopes should not be
    // nested.
    ~ScopedResultsStore() { linkprobekit::ResultsStoring::setShared(nullptr); }
};

struct RunRecord {
    linkprobekit::NetworkTestResult record;
};

}  // namespace linkprobetest
