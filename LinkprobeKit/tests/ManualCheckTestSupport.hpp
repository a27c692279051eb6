/*
 * Drives the manual check without a network. The environment hands the screens a fake for each
 * kind of test and keeps every one it made, so a test can look it up by name, hold it back or
 * finish it by hand. Script, hold list and start hook are applied when a fake is made, so they
 * must be filled before the screens ask for their tests. Stored runs go through a real storage
 * manager passed in by the caller, which lets a test count what was saved.
 */
#pragma once
// The manual check's screens over scripted tests: a check environment whose
// tests finish on the main queue with scripted results (or wait to be
// released), a connection probe the test sets, and a results store file in
// a temporary folder.

#include <algorithm>
#include <any>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GuardedDelegate.hpp"
#include "LinkprobeKit/LatencyTest.hpp"
#include "LinkprobeKit/LinkprobeConfiguration.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/OlvaneTest.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "LinkprobeKit/ResultsStoring.hpp"
#include "LinkprobeKit/TCPConnectTest.hpp"
#include "LinkprobeKit/TestProgressViewController.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Stowage/PersistentContainer.hpp"
#include "TestSupport.hpp"

namespace manualchecktest {

// The hosts the default TCP tests probe, as OptionsTests writes them.
inline void writeConfiguration() {
    // Must run before anything reads the configured hosts, as the flow test shows: it skips itself
    // when it doesn't find these 17 because they were read earlier in the process.
    std::string hosts;
    // Builds "host1.test","host2.test" and so on up to "host17.test", each in JSON quotes, with a
    // comma before all but the first.
    for (int i = 1; i <= 17; ++i) hosts += (i > 1 ? "," : "") + std::string("\"host") + std::to_string(i) + ".test\"";
    vitrine::testing::writeFile(
        linkprobekit::LinkprobeConfiguration::defaultPath(),
        "{\"tcpDomains\": [" + hosts +
            "], \"vocellaHost\": \"voice.test\", \"speedTestBaseURL\": \"https://speed.test/test\"}");
}

// Goes from started to finished once. Unless held, start() queues finish() on the main queue, so
// the result arrives after start() has returned; a held test waits until somebody calls finish().
class FakeTest : public linkprobekit::NetworkTestable {
public:
    FakeTest(std::string name, std::any result) : name(std::move(name)), result(std::move(result)) {}

    bool running() const override { return started && !finished; }
    bool completed() const override { return finished; }
    double timeout() const override { return 1; }
    std::shared_ptr<linkprobekit::NetworkTestDelegate> delegate() const override { return delegate_.get(); }
    void setDelegate(std::shared_ptr<linkprobekit::NetworkTestDelegate> d) override { delegate_.set(std::move(d)); }
    using NetworkTestable::start;
    void start(CompletionHandler handler) override {
        started = true;
        // The handler is stored before the hook runs, so the hook may call finish() itself; the
        // queued call then finds the test finished and does nothing. The hook may also set held,
        // which is read only afterwards.
        handler_ = std::move(handler);
        if (onStart) onStart(*this);
        if (held) return;
        // The queued block holds only a weak pointer, so it doesn't keep the test alive, and a
        // test destroyed in the meantime reports nothing. The test must be owned by a shared_ptr,
        // or the pointer is empty and the result never comes.
        std::weak_ptr<NetworkTestable> weak = weak_from_this();
        orbis::DispatchQueue::main().async([weak] {
            if (auto self = std::static_pointer_cast<FakeTest>(weak.lock())) self->finish();
        });
    }
    // Only notes the request. A result already queued is still reported, and running() stays true
    // until then.
    void cancel() override { cancelled = true; }
    // Reports the scripted result (from any thread).
    void finish() {
        if (finished) return;
        // Set before the handler is called, so the handler sees completed() true and running()
        // false. Calling finish() before start() uses up the single report: there is no handler
        // yet, and the later start() reports nothing.
        finished = true;
        if (handler_) handler_(*this, result);
    }

    std::string name;
    std::any result;
    bool held = false;
    bool started = false;
    bool finished = false;
    bool cancelled = false;
    std::function<void(FakeTest&)> onStart;

private:
    linkprobetest::GuardedDelegate delegate_;
    CompletionHandler handler_;
};

class FakeProbe : public linkprobekit::ConnectionProbe {
public:
    linkprobekit::NetworkStatus currentReachabilityStatus() override { return status; }
    void startNotifier() override { notifying = true; }
    void stopNotifier() override { notifying = false; }

    // Changes the status and posts the change as a probe does.
    void change(linkprobekit::NetworkStatus newStatus) {
        // The status changes before the notification goes out, so an observer that asks the probe
        // again reads the new value. The post is sent even when the notifier is stopped or the
        // status is the same as before.
        status = newStatus;
        orbis::NotificationCenter::defaultCenter().post(linkprobekit::kReachabilityChangedNotification, self.lock());
    }

    linkprobekit::NetworkStatus status = linkprobekit::NetworkStatusWiFi;
    bool notifying = false;
    // Weak because a probe that owned itself would never be freed. The environment's constructor
    // fills it in; without that the notification is posted with a null sender.
    std::weak_ptr<FakeProbe> self;
};

class FakeEnvironment : public linkprobekit::ManualCheckEnvironment {
public:
    explicit FakeEnvironment(std::shared_ptr<linkprobekit::ResultsStorageManager> store) : store(std::move(store)) {
        probe->self = probe;
    }

    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(const linkprobekit::OptimizingSpeedTestOptions&) override {
        return add("throughput", std::string("ok"));
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(const linkprobekit::TCPConnectTestOptions& o) override {
        // The host is part of the name, so script and hold can single out one connection, for
        // example "tcp host3.test".
        return add("tcp " + o.domain, linkprobekit::TCPConnectTest::TestResult::reachable(o.domain));
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(const linkprobekit::LatencyTestOptions& o) override {
        linkprobekit::LatencyTest::Result latency;
        latency.url = o.url;
        latency.totalAttempts = 4;
        // Four values for four attempts, with a mean of 92 / 4 = 23.
        latency.latencies = {20, 22, 24, 26};
        return add("latency", latency);
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(
        const linkprobekit::WirelessNetworkInfoTestOptions&) override {
        return add("wifi", std::string("ok"));
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(const linkprobekit::DualbandTestOptions&) override {
        return add("dualband", std::string("ok"));
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(const linkprobekit::OlvaneTestOptions&) override {
        return add("olvane", linkprobekit::OlvaneTest::Result::noDevicesFound());
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(
        const linkprobekit::CellularNetworkInfoTestOptions&) override {
        return add("cellular", std::string("ok"));
    }
    std::shared_ptr<linkprobekit::ConnectionProbe> makeConnectionProbe() override {
        return withProbe ? probe : nullptr;
    }
    std::shared_ptr<linkprobekit::NetworkTestResult> newSourceTestResult() override {
        // A null result lets a test play the case where no record can be created for the run.
        return storeFails ? nullptr : store->newSourceTestResult();
    }
    void save() override { store->save(); }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& t : made) out.push_back(t->name);
        return out;
    }
    std::shared_ptr<FakeTest> test(const std::string& name) const {
        // Searches from the end, so when a name was made more than once the latest test is
        // returned. An unknown name gives null.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if ((*it)->name == name) return *it;
        return nullptr;
    }
    std::size_t storedRuns() {
        return store->persistentContainer().viewContext()->count(linkprobekit::NetworkTestResult::fetchRequest());
    }

    std::shared_ptr<linkprobekit::ResultsStorageManager> store;
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    bool withProbe = true;
    bool storeFails = false;
    // Results by test name for the next tests made; tests named in `hold` wait for finish().
    std::map<std::string, std::any> script;
    // Names must match exactly. Adding or removing one later doesn't change tests already made;
    // set held or call finish() on those.
    std::vector<std::string> hold;
    std::function<void(FakeTest&)> onStart;
    // Owns every test made, so a fake can still be inspected, and its queued report still runs,
    // after the screens have let go of it.
    std::vector<std::shared_ptr<FakeTest>> made;

private:
    std::shared_ptr<FakeTest> add(std::string name, std::any result) {
        // A scripted result replaces the default and stays in the map for every later test of that
        // name. Keep the type of the default inside the any, such as LatencyTest::Result for
        // "latency", because readers cast to it.
        if (auto it = script.find(name); it != script.end()) result = it->second;
        auto test = std::make_shared<FakeTest>(name, std::move(result));
        test->held = std::find(hold.begin(), hold.end(), name) != hold.end();
        test->onStart = onStart;
        made.push_back(test);
        return test;
    }
};

class RecordingHost : public linkprobekit::LinkprobeKitDelegate {
public:
    void linkprobeDidStartTests() override { ++started; }
    void linkprobeDidFinishTests() override { ++finished; }
    int started = 0;
    int finished = 0;
};

}  // namespace manualchecktest
