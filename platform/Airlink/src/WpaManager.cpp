// The wpa_supplicant back-end of the Wi-Fi framework.
//
// Requests go over a request/reply socket on the caller's thread (local, short
// time-outs). Scan results come as an event on an attached socket watched by
// the main run loop, where the scan callbacks then run.

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Airlink/WpaControl.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/SocketSource.hpp"

namespace airlink {

namespace {

// One accepted startScan() call. It ends either in `callback`, when the scan finishes or fails, or
// in `release`, when it is dropped undelivered; a delivered scan does not get its `release` call
// from this class.
struct PendingScan {
    Device::ScanFunction callback = nullptr;
    void* context = nullptr;
    Device::ReleaseFunction release = nullptr;
};

// One interface with two connections: control_ carries commands and replies, while monitor_,
// opened by the first scan, carries events. mutex_ guards both and the pending scans. It is held
// across a whole request, so two threads cannot take each other's replies, and it is let go before
// callbacks and release functions run, because those may call back into the device.
class WpaDevice final : public Device, public std::enable_shared_from_this<WpaDevice> {
public:
    WpaDevice(std::string interfaceName, std::filesystem::path socketPath, std::unique_ptr<WpaControl> control)
        : interfaceName_(std::move(interfaceName)), socketPath_(std::move(socketPath)), control_(std::move(control)) {}
    ~WpaDevice() override { dropPending(); }

    const std::string& interfaceName() const override { return interfaceName_; }

    std::int32_t startScan(ScanFunction callback, void* context, ReleaseFunction release) override {
        std::lock_guard lock(mutex_);
        // The monitor has to be attached before SCAN is sent, or the event that ends the scan
        // could go by with nobody listening. A failed attempt leaves monitor_ empty, so the next
        // scan tries again.
        if (!monitor_ && !openMonitor()) return EIO;
        auto reply = control_->request("SCAN");
        if (!reply) return ETIMEDOUT;
        if (reply->starts_with("FAIL-BUSY")) return EBUSY;
        if (!reply->starts_with("OK")) return EIO;
        // Still under the lock that readEvents() needs for reading, so even an event that arrives
        // at once finds this scan in the list. Refused scans return earlier and are not queued.
        pending_.push_back({callback, context, release});
        return 0;
    }

    void cancelScan() override {
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) return;
            // The reply is ignored: the waiting scans are dropped whether or not the daemon
            // aborts.
            control_->request("ABORT_SCAN");
        }
        // Outside the block above, since dropPending() locks the same non-recursive mutex.
        dropPending();
    }

    std::optional<Network> copyCurrentNetwork() override {
        std::lock_guard lock(mutex_);
        auto reply = control_->request("STATUS");
        return reply ? parseStatus(*reply) : std::nullopt;
    }

    void setDelivering(bool delivering) {
        {
            std::lock_guard lock(mutex_);
            delivering_ = delivering;
        }
        if (!delivering) dropPending();
    }

private:
    // Called with mutex_ held.
    bool openMonitor() {
        auto monitor = WpaControl::open(socketPath_);
        if (!monitor || !monitor->attach()) return false;
        monitor_ = std::move(monitor);
        // The device owns the source, so a strong pointer in its handler would form a cycle and
        // keep the device alive for good. weak_from_this() relies on the device being owned by a
        // shared_ptr, as WpaManager::device() arranges.
        std::weak_ptr<WpaDevice> weak = weak_from_this();
        source_ = orbis::SocketSource::make(monitor_->fd(), false, [weak] {
            if (auto self = weak.lock()) self->readEvents();
        });
        return true;
    }

    // Main run loop.
    void readEvents() {
        // Empties the socket, as several events may wait behind one wake-up. The lock is taken
        // anew for each message because finishScans() takes it itself.
        while (true) {
            std::optional<std::string> event;
            {
                std::lock_guard lock(mutex_);
                if (!monitor_) return;
                event = monitor_->receive();
            }
            if (!event) return;
            if (event->find("CTRL-EVENT-SCAN-RESULTS") != std::string::npos) {
                finishScans(0);
            } else if (auto at = event->find("CTRL-EVENT-SCAN-FAILED"); at != std::string::npos) {
                int code = EIO;
                if (auto ret = event->find("ret=", at); ret != std::string::npos) {
                    // "ret=-16" gives 16. Text that is not a number gives 0, which would read as
                    // success, so EIO replaces it.
                    code = std::abs(std::atoi(event->c_str() + ret + 4));
                    if (code == 0) code = EIO;
                }
                finishScans(code);
            }
        }
    }

    void finishScans(std::int32_t error) {
        std::vector<PendingScan> scans;
        std::optional<std::vector<Network>> networks;
        {
            std::lock_guard lock(mutex_);
            // An event can also stem from a scan that another client started; with nobody waiting,
            // the results are not even fetched.
            if (!delivering_ || pending_.empty()) return;
            // All waiting scans share this one result. Swapping them out means each is answered
            // once, and a scan started from a callback lands in the emptied list for the next
            // event.
            scans.swap(pending_);
            if (error == 0) {
                std::vector<std::string> configured;
                // Needed only for passwordAvailable; if this request fails, the scan results are
                // still delivered.
                if (auto list = control_->request("LIST_NETWORKS")) configured = parseNetworkList(*list);
                if (auto results = control_->request("SCAN_RESULTS")) networks = parseScanResults(*results, configured);
            }
        }
        // The list lives only for the duration of the calls, so a callback that wants to keep it
        // must copy it.
        for (const auto& scan : scans) scan.callback(*this, networks ? &*networks : nullptr, error, scan.context);
    }

    void dropPending() {
        std::vector<PendingScan> scans;
        {
            std::lock_guard lock(mutex_);
            scans.swap(pending_);
        }
        for (const auto& scan : scans)
            if (scan.release) scan.release(scan.context);
    }

    const std::string interfaceName_;
    const std::filesystem::path socketPath_;
    std::mutex mutex_;
    std::unique_ptr<WpaControl> control_;
    std::unique_ptr<WpaControl> monitor_;
    std::shared_ptr<orbis::SocketSource> source_;
    std::vector<PendingScan> pending_;
    bool delivering_ = false;
};

// Hands out one WpaDevice per interface and keeps it, so later calls for the same name share its
// sockets and pending scans.
class WpaManager final : public Manager {
public:
    explicit WpaManager(std::filesystem::path directory) : directory_(std::move(directory)) {}

    void scheduleWithMainRunLoop() override { setScheduled(true); }
    void unscheduleFromMainRunLoop() override { setScheduled(false); }

    std::shared_ptr<Device> device(const std::string& interfaceName) override {
        // The name becomes a file name inside directory_; a slash, as in "../wlt0", could lead out
        // of it.
        if (interfaceName.empty() || interfaceName.find('/') != std::string::npos) return nullptr;
        std::lock_guard lock(mutex_);
        for (const auto& device : devices_)
            if (device->interfaceName() == interfaceName) return device;
        const auto path = directory_ / interfaceName;
        auto control = WpaControl::open(path);
        if (!control) return nullptr;  // no wpa_supplicant for it, or no permission
        // A connected socket alone does not show that the daemon answers. Failures are not
        // remembered, so a later call tries again.
        auto pong = control->request("PING");
        if (!pong || !pong->starts_with("PONG")) return nullptr;
        auto device = std::make_shared<WpaDevice>(interfaceName, path, std::move(control));
        // setScheduled() reaches only devices already in the list, so a new one takes over the
        // current state here. Both run under mutex_, so no change falls between.
        device->setDelivering(scheduled_);
        devices_.push_back(device);
        return device;
    }

private:
    void setScheduled(bool scheduled) {
        std::vector<std::shared_ptr<WpaDevice>> devices;
        {
            std::lock_guard lock(mutex_);
            scheduled_ = scheduled;
            // Works on a copy, because switching delivery off runs release functions, and those
            // may call device(), which needs the same mutex.
            devices = devices_;
        }
        for (const auto& device : devices) device->setDelivering(scheduled);
    }

    const std::filesystem::path directory_;
    std::mutex mutex_;
    bool scheduled_ = false;
    std::vector<std::shared_ptr<WpaDevice>> devices_;
};

}  // namespace

std::shared_ptr<Manager> makeWpaManager(std::filesystem::path controlDirectory) {
    return std::make_shared<WpaManager>(std::move(controlDirectory));
}

}  // namespace airlink
