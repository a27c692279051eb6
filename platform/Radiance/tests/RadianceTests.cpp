// The Wi-Fi status from wpa_supplicant's STATUS and SIGNAL_POLL replies
// (recorded from wpa_supplicant 2.10, names changed), and the default
// client's answer where there is no control socket.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

#include "Airlink/Airlink.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"
#include "Radiance/Radiance.hpp"

using namespace radiance;

namespace {

// The frequency and the generation matter most here: 5180 MHz is channel 36, (5180 - 5000) / 5,
// and wifi_generation=5 leads to the 802.11ac mode checked below.
const std::string kStatus =
    "bssid=a0:b1:c2:d3:e4:f6\nfreq=5180\nssid=Shop\nid=0\nmode=station\nwifi_generation=5\n"
    "pairwise_cipher=CCMP\ngroup_cipher=CCMP\nkey_mgmt=WPA2-PSK\nwpa_state=COMPLETED\n"
    "ip_address=192.0.2.10\naddress=02:00:00:00:01:00\n";
const std::string kSignal = "RSSI=-52\nLINKSPEED=866\nNOISE=-92\nFREQUENCY=5180\nWIDTH=80 MHz\nCENTER_FRQ1=5210\n";

TEST(RadianceStatus, TheJoinedNetworkFromTheSupplicantsReplies) {
    // Each row pairs the two replies with the expected values. The rows cover the fallbacks: a
    // polled frequency replaces the one from STATUS, unusable numbers become 0 without spoiling
    // the rest, and 60480 MHz has no channel, which leaves the field empty.
    struct Case {
        const char* what;
        std::string status, signal;
        std::int64_t rssi, noise;
        double txRate;
        std::optional<R7Channel> channel;
    } const cases[] = {
        {"both replies", kStatus, kSignal, -52, -92, 866, R7Channel{36, channelFlag5GHz}},
        {"no noise figure (9999), roamed to 2.4 GHz since STATUS", kStatus,
         "RSSI=-61\nLINKSPEED=72\nNOISE=9999\nFREQUENCY=2437\n", -61, 0, 72, R7Channel{6, channelFlag2GHz}},
        {"no signal reply: the channel from STATUS", kStatus, "", 0, 0, 0, R7Channel{36, channelFlag5GHz}},
        {"values that are no numbers", kStatus, "RSSI=-52dBm\nLINKSPEED=\nNOISE=x\n", 0, 0, 0,
         R7Channel{36, channelFlag5GHz}},
        {"6 GHz: a channel, neither band flag", kStatus, "RSSI=-70\nFREQUENCY=5955\n", -70, 0, 0, R7Channel{1, 0}},
        {"a frequency without a channel", "ssid=Shop\nfreq=60480\nwpa_state=COMPLETED\n", "RSSI=-40\n", -40, 0, 0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        R7Status status = statusFromWpaReplies(c.status, c.signal);
        // Stops the test here if there is no Wi-Fi part, since the lines below dereference it.
        ASSERT_TRUE(status.wifi);
        EXPECT_EQ(status.wifi->ssid, "Shop");
        EXPECT_EQ(status.wifi->rssi, c.rssi);
        EXPECT_EQ(status.wifi->noise, c.noise);
        EXPECT_EQ(status.wifi->txRate, c.txRate);
        EXPECT_EQ(status.wifi->channel, c.channel);
    }
    EXPECT_EQ(statusFromWpaReplies(kStatus, kSignal).wifi->phyMode, airlink::phyMode11ac);
    // Without a wifi_generation line the mode stays 0, although the frequency is known.
    EXPECT_EQ(statusFromWpaReplies("ssid=Shop\nfreq=2412\nwpa_state=COMPLETED\n", "").wifi->phyMode, 0u);
    // Not joined: a status without a Wi-Fi part.
    for (const char* notJoined : {"wpa_state=SCANNING\naddress=02:00:00:00:01:00\n", "wpa_state=DISCONNECTED\n", ""})
        EXPECT_FALSE(statusFromWpaReplies(notJoined, kSignal).wifi) << notJoined;
}

// Written by the reply on the client's queue and read by the test, so each side takes the mutex.
// onMain starts as true so that a false value can only come from a reply that ran elsewhere.
struct Answer {
    std::mutex mutex;
    int calls = 0;
    bool onMain = true;
    bedrock::ErrorRef error;
    std::shared_ptr<const R7Status> status;
};

// The reply of the shared client for this device, once it came.
std::shared_ptr<Answer> queryShared() {
    // Shared with the reply, which holds its own reference: an answer that arrives after the wait
    // has ended still has a place to write to.
    auto answer = std::make_shared<Answer>();
    R7Client::sharedClient()->queryStatusForPeer(
        std::nullopt, [answer](bedrock::ErrorRef error, std::shared_ptr<const R7Status> status) {
            std::lock_guard lock(answer->mutex);
            ++answer->calls;
            answer->onMain = orbis::DispatchQueue::isMainThread();
            answer->error = std::move(error);
            answer->status = std::move(status);
        });
    // Keeps the main run loop turning while it waits. It gives up after 5 seconds, so callers
    // check the result before relying on it.
    orbis::RunLoop::main().spinUntil(
        [&] {
            std::lock_guard lock(answer->mutex);
            return answer->calls > 0;
        },
        orbis::Seconds(5));
    return answer;
}

TEST(RadianceClient, WithoutAControlSocketTheDefaultClientAnswersNotAvailableOnItsQueue) {
    // Empties the slot so that the default client answers, whatever was installed before.
    R7Client::setSharedClient(nullptr);
    // Two ways to the same error: the first name has no control socket to open, the second is
    // refused for its slash before any attempt.
    for (const char* interfaceName : {"wlt-absent", "../wlt0"}) {
        SCOPED_TRACE(interfaceName);
        // Must come before the query, because the client reads the name later on its own queue.
        airlink::setDefaultInterfaceName(interfaceName);
        auto answer = queryShared();
        std::lock_guard lock(answer->mutex);
        ASSERT_EQ(answer->calls, 1);
        EXPECT_FALSE(answer->onMain);
        EXPECT_EQ(answer->status, nullptr);
        const auto* error = answer->error.as<R7Error>();
        // The cast gives null for an error of another type, so this has to hold before the error
        // is read.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->errorCase(), R7ErrorCase::notAvailable);
        EXPECT_EQ(error->message(), "Wi-Fi diagnostics are not available on this device");
    }
    airlink::setDefaultInterfaceName("");
}

TEST(RadianceClient, AnInstalledClientAnswersUntilTheDefaultIsRestored) {
    // Replies inline, before queryStatusForPeer() returns, so the wait in queryShared() finds its
    // condition already met.
    struct Fixed final : R7Client {
        void queryStatusForPeer(const std::optional<std::string>&, Reply reply) override {
            reply({}, std::make_shared<R7Status>(statusFromWpaReplies(kStatus, kSignal)));
        }
    };
    auto fixed = std::make_shared<Fixed>();
    R7Client::setSharedClient(fixed);
    EXPECT_EQ(R7Client::sharedClient(), fixed);
    auto answer = queryShared();
    ASSERT_TRUE(answer->status && answer->status->wifi);
    EXPECT_EQ(answer->status->wifi->rssi, -52);
    R7Client::setSharedClient(nullptr);
    auto restored = R7Client::sharedClient();
    // The test still holds the installed client, so its address cannot be reused and the two
    // pointers differ only if the default really is another object.
    EXPECT_NE(restored, fixed);
    EXPECT_EQ(R7Client::sharedClient(), restored);  // made once
}

}  // namespace
