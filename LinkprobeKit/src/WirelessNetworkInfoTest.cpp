/*
 * Asks the system's Wi-Fi client for its status once, races the reply against a timer, and turns
 * the outcome into a record for the results store. Both the reply and the time-out end in
 * wifiClientReplyHandler, where the run number and the running flag, guarded by the mutex, let the
 * first one through and drop the other. The completion handler then gets a TestResult, whose
 * saveResult narrows the numbers to 16 bits and checks the network name before storing.
 */
#include "LinkprobeKit/WirelessNetworkInfoTest.hpp"

#include <algorithm>
#include <cmath>

#include "Bedrock/DispatchTimer.hpp"
#include "LinkprobeKit/AirlinkScanner.hpp"
#include "LinkprobeKit/LinkprobeConfiguration.hpp"
#include "LinkprobeKit/ResultsStoring.hpp"

namespace linkprobekit {

namespace {

// Values out of range stick at the nearest limit instead of wrapping: 40000 becomes 32767, where a
// bare cast would give -25536.
std::int16_t clamped(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

// Cut toward zero, then clamped; not a number gives 0.
std::int16_t clamped(double value) {
    // This has to come first: std::clamp passes a NaN through, and converting NaN to an integer is
    // undefined.
    if (std::isnan(value)) return 0;
    return static_cast<std::int16_t>(std::clamp(std::trunc(value), double(INT16_MIN), double(INT16_MAX)));
}

// Walks the bytes one sequence at a time: the lead byte gives the length and the first bits, and
// each following byte adds six more. An empty string is valid.
bool isValidUTF8(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the string is rejected before its missing bytes could
        // be read.
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // A code point must use its shortest form. The bytes C0 80 decode to 0, which is below
        // 0x80 and fits in one byte, so they are refused.
        const bool overlong = (length == 2 && codePoint < 0x80) || (length == 3 && codePoint < 0x800) ||
                              (length == 4 && codePoint < 0x10000);
        if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

// No channel gives no value, while a channel with neither flag gives "Unknown". The 2.4 GHz flag
// is tested first and wins if both are set.
std::optional<std::string> band(const radiance::R7WiFiStatus& status) {
    if (!status.channel) return std::nullopt;
    if (status.channel->flags & radiance::channelFlag2GHz) return "2.4Ghz";
    if (status.channel->flags & radiance::channelFlag5GHz) return "5Ghz";
    return "Unknown";
}

std::string WirelessNetworkInfoTest::TestError::message() const {
    return "timedOut";
}

void WirelessNetworkInfoTest::TestResult::saveResult(NetworkTestResult& sourceResult) const {
    auto store = ResultsStoring::shared();
    if (!store) return;
    // Marked before the early return below, so a failed test or one without Wi-Fi status still
    // counts as collected, but gets no wireless record.
    store->markCollectedInternalMetrics(sourceResult);
    if (error || !status || !status->wifi) return;
    const auto& wifi = *status->wifi;
    WirelessNetworkRecord record;
    record.noise = clamped(wifi.noise);
    record.rssi = clamped(wifi.rssi);
    // A name that is not valid UTF-8 is left out of the record, and the other fields are still
    // stored.
    if (wifi.ssid && isValidUTF8(*wifi.ssid)) record.ssid = *wifi.ssid;
    record.phyMode = rawValue(kelda80211Type(wifi.phyMode));
    if (wifi.channel) {
        record.frequency = band(wifi);
        record.channel = clamped(static_cast<std::int64_t>(wifi.channel->channel));
    }
    record.band = band(wifi);
    record.transferRate = clamped(wifi.txRate);
    store->setWirelessNetwork(sourceResult, std::move(record));
}

std::shared_ptr<WirelessNetworkInfoTest> WirelessNetworkInfoTest::make(const WirelessNetworkInfoTestOptions& options) {
    return std::make_shared<WirelessNetworkInfoTest>(options);
}

WirelessNetworkInfoTest::WirelessNetworkInfoTest(const WirelessNetworkInfoTestOptions& options)
    : timeout_(options.timeout) {}

WirelessNetworkInfoTest::~WirelessNetworkInfoTest() {
    if (timer_) timer_->suspend();
}

// Needs the object to be owned by a shared_ptr, as make arranges, because shared_from_this is used
// here. Calling it again starts a new run, and replies of the earlier one no longer match run_.
void WirelessNetworkInfoTest::start(CompletionHandler completionHandler) {
    std::uint64_t run = 0;
    {
        std::lock_guard lock(mutex_);
        completionHandler_ = std::move(completionHandler);
        running_ = true;
        completed_ = false;
        run = ++run_;
        // The test owns the timer, so a strong pointer in the timer's callback would form a cycle
        // and keep both alive.
        std::weak_ptr<WirelessNetworkInfoTest> weak =
            std::static_pointer_cast<WirelessNetworkInfoTest>(shared_from_this());
        if (timer_) timer_->suspend();
        timer_ = std::make_unique<bedrock::DispatchTimer>(
            orbis::Seconds(timeout_), false, [weak, run](bedrock::DispatchTimer&) {
                if (auto self = weak.lock())
                    self->wifiClientReplyHandler(run, TestError(TestErrorCase::timedOut), nullptr);
            });
    }
    wifiInterfaceName();  // the configured interface becomes the client's
    // The reply holds the test strongly until it comes.
    auto self = std::static_pointer_cast<WirelessNetworkInfoTest>(shared_from_this());
    // Sent after the lock is released, since the reply handler takes the same mutex and might
    // otherwise block if the reply came at once.
    radiance::R7Client::sharedClient()->queryStatusForPeer(
        std::nullopt, [self, run](bedrock::ErrorRef error, std::shared_ptr<const radiance::R7Status> status) {
            self->wifiClientReplyHandler(run, std::move(error), std::move(status));
        });
}

void WirelessNetworkInfoTest::wifiClientReplyHandler(std::uint64_t run, bedrock::ErrorRef error,
                                                     std::shared_ptr<const radiance::R7Status> status) {
    CompletionHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (run != run_ || !running_) return;  // a reply after the time-out, or of an earlier run
        running_ = false;
        completed_ = true;
        if (timer_) timer_->suspend();
        handler = completionHandler_;
    }
    // From here on the lock is released, so the handler can call running() or completed(), which
    // take the mutex themselves.
    if (!handler) return;
    // An error wins over a status that comes with it, and a reply with neither is reported as
    // notAvailable.
    if (error) {
        handler(*this, TestResult::failure(std::move(error)));
    } else if (status) {
        handler(*this, TestResult::success(std::move(status)));
    } else {
        handler(*this, TestResult::failure(radiance::R7Error(radiance::R7ErrorCase::notAvailable)));
    }
}

bool WirelessNetworkInfoTest::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}
bool WirelessNetworkInfoTest::completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
}
std::shared_ptr<NetworkTestDelegate> WirelessNetworkInfoTest::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}
void WirelessNetworkInfoTest::setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

}  // namespace linkprobekit
