/*
 * Lets tests drive code that uses radio frameworks through fakes they can script and inspect.
 * ScopedWiFi installs a factory whose FakeManager objects share one FakeDevice, so scripts and
 * counters outlive a single manager. An accepted scan is parked in the pending list and answered
 * later by a task on the main queue, so a test must let that queue run. A parked scan ends in its
 * callback or, when dropped, in the release of its context, not in both. The other two fakes
 * answer from what their public fields hold at the time of the call.
 */
#pragma once
// Test doubles of the radio frameworks: a Wi-Fi manager whose device answers
// scripted scans on the main run loop, a diagnostics client with a scripted
// reply, and a telephony back-end with fixed facts.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Airlink/Airlink.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Telephony.hpp"
#include "Radiance/Radiance.hpp"

namespace linkprobetest {

// The one channel argument fills both channel and lastChannel. The hidden mark is decided from
// n.ssid, because the parameter has already been moved from by then.
inline airlink::Network network(std::optional<std::string> ssid, std::int32_t band,
                                std::optional<std::int32_t> channel) {
    airlink::Network n;
    n.ssid = std::move(ssid);
    n.hidden = n.ssid ? 0 : 1;
    n.band = band;
    n.channel = channel;
    n.lastChannel = channel;
    return n;
}

// A startStatus other than 0 refuses the scan at once, and the other two fields then go unused.
struct ScanScript {
    std::int32_t startStatus = 0;
    // The default is a scan that finds nothing; nullopt makes the callback receive a null list
    // instead.
    std::optional<std::vector<airlink::Network>> networks = std::vector<airlink::Network>{};
    std::int32_t error = 0;
};

class FakeDevice final : public airlink::Device {
public:
    const std::string& interfaceName() const override { return name; }

    std::int32_t startScan(ScanFunction callback, void* context, ReleaseFunction release) override {
        ScanScript script;
        {
            std::lock_guard lock(mutex);
            ++scans;
            // Without scripts the default ScanScript stands, an accepted scan with an empty list.
            // With scripts A and B, successive scans get A, B, B and so on.
            if (!scripts.empty()) {
                script = scripts.front();
                if (scripts.size() > 1) scripts.pop_front();  // the last one repeats
            }
            // A refused scan is counted but not parked, so neither its callback nor its release is
            // called.
            if (script.startStatus != 0) return script.startStatus;
            pending.push_back({callback, context, release, ++generation});
        }
        const auto id = generation.load();
        // The task holds its own share of the alive flag, which can still be read after the device
        // is gone; the flag must be checked before anything reached through this.
        orbis::DispatchQueue::main().async([this, alive = alive_, id, script] {
            if (!*alive) return;
            Pending scan;
            {
                std::lock_guard lock(mutex);
                auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.id == id; });
                // The entry is missing if the scan was dropped meanwhile. With delivering off it
                // stays parked until something drops it; turning delivering on later does not
                // bring this answer back.
                if (it == pending.end() || !delivering) return;
                scan = *it;
                pending.erase(it);
            }
            // Called after the lock is released, since the callback may start or cancel a scan and
            // the mutex is not recursive. The list belongs to this task, so the pointer is good
            // only during the call.
            scan.callback(*this, script.networks ? &*script.networks : nullptr, script.error, scan.context);
        });
        return 0;
    }

    void cancelScan() override {
        ++cancels;
        dropPending();
    }

    std::optional<airlink::Network> copyCurrentNetwork() override {
        std::lock_guard lock(mutex);
        return current;
    }

    // The list is swapped out under the lock and released outside it, so a release function may
    // call back into the device. A second call finds nothing, so no context is released twice.
    void dropPending() {
        std::vector<Pending> dropped;
        {
            std::lock_guard lock(mutex);
            dropped.swap(pending);
        }
        for (auto& p : dropped) p.release(p.context);
    }

    // The flag is cleared first, so that tasks still queued return without touching the device.
    ~FakeDevice() override {
        *alive_ = false;
        dropPending();
    }

    struct Pending {
        ScanFunction callback = nullptr;
        void* context = nullptr;
        ReleaseFunction release = nullptr;
        std::uint64_t id = 0;
    };

    std::string name = "wlt0";
    std::mutex mutex;
    std::deque<ScanScript> scripts;
    std::optional<airlink::Network> current;
    std::vector<Pending> pending;
    bool delivering = true;
    std::atomic<int> scans{0};
    std::atomic<int> cancels{0};
    std::atomic<std::uint64_t> generation{0};

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class FakeManager final : public airlink::Manager {
public:
    explicit FakeManager(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}
    void scheduleWithMainRunLoop() override {}
    // Unscheduling the manager ends parked scans as cancelScan does, but without raising the
    // cancel count.
    void unscheduleFromMainRunLoop() override {
        if (device_) device_->dropPending();
    }
    std::shared_ptr<airlink::Device> device(const std::string& name) override {
        return device_ && name == device_->name ? device_ : nullptr;
    }

private:
    std::shared_ptr<FakeDevice> device_;
};

// Installs a fake Wi-Fi framework (none: a framework without a device) for one test.
struct ScopedWiFi {
    std::shared_ptr<FakeDevice> device;
    // The factory keeps its own share of the device. Without a device, managers are still made but
    // return null for every name.
    explicit ScopedWiFi(bool withDevice = true) : device(withDevice ? std::make_shared<FakeDevice>() : nullptr) {
        airlink::setDefaultInterfaceName("wlt0");
        airlink::Manager::setFactory([device = device](int) { return std::make_shared<FakeManager>(device); });
    }
    ~ScopedWiFi() {
        airlink::Manager::setFactory(nullptr);
        airlink::setDefaultInterfaceName("");
    }
};

// Answers each query on its own queue with the scripted reply; never answers
// when `silent`.
class FakeDiagnostics final : public radiance::R7Client {
public:
    // The peer is ignored. Error and status are copied when the query is made, so changing the
    // fields later affects later queries only. A silent query keeps its reply in kept, where the
    // next silent query replaces it.
    void queryStatusForPeer(const std::optional<std::string>&, Reply reply) override {
        ++queries;
        if (silent) {
            kept = std::move(reply);
            return;
        }
        queue.async([reply = std::move(reply), error = error, status = status] { reply(error, status); });
    }
    bedrock::ErrorRef error;
    std::shared_ptr<const radiance::R7Status> status;
    bool silent = false;
    Reply kept;
    std::atomic<int> queries{0};
    orbis::DispatchQueue queue{"fake.diagnostics"};
};

class FakeTelephony final : public orbis::TelephonyBackend {
public:
    explicit FakeTelephony(orbis::CellularFacts facts) : facts(std::move(facts)) {}
    orbis::CellularFacts currentFacts() override { return facts; }
    orbis::CellularFacts facts;
};

}  // namespace linkprobetest
