// The wpa_supplicant back-end: its parsers on recorded replies, and the
// manager against a fake daemon on a control socket of the test's own.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Airlink/WpaControl.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"
#include "TestSupport.hpp"

using namespace airlink;

namespace {

// Recorded from wpa_supplicant 2.10 (addresses and names changed); tabs as sent.
const char* kScanResults =
    "bssid / frequency / signal level / flags / ssid\n"
    "a0:b1:c2:d3:e4:f5\t2437\t-48\t[WPA2-PSK-CCMP][WPS][ESS]\tShop\n"
    "a0:b1:c2:d3:e4:f6\t5180\t-60\t[WPA2-PSK-CCMP][ESS]\tShop\n"
    "a0:b1:c2:d3:e4:f7\t5745\t-71\t[WPA2-SAE-CCMP][ESS]\tBack office\n"
    "11:22:33:44:55:66\t2412\t-80\t[ESS]\tGuest \\\"free\\\"\n"
    "11:22:33:44:55:67\t2462\t-82\t[WPA2-PSK-CCMP][ESS]\t\\x00\\x00\\x00\\x00\n"
    "11:22:33:44:55:68\t5500\t-85\t[WPA2-EAP-CCMP][ESS]\t\n"
    "11:22:33:44:55:69\t2437\t-70\t[WEP][ESS]\tCaf\\xe9\n"
    "11:22:33:44:55:70\t5955\t-75\t[RSN-SAE-CCMP][ESS]\tSix\n";

// The doubled backslash puts the four characters \xe9 in the text, as in the scan table, so the
// match between the two depends on both being decoded.
const char* kNetworkList =
    "network id / ssid / bssid / flags\n"
    "0\tShop\tany\t[CURRENT]\n"
    "1\tCaf\\xe9\tany\t\n";

// The second row of the scan table as the joined network. wpa_state comes near the end, so the
// parser cannot decide from the first lines.
const char* kStatus =
    "bssid=a0:b1:c2:d3:e4:f6\n"
    "freq=5180\n"
    "ssid=Shop\n"
    "id=0\n"
    "mode=station\n"
    "wifi_generation=5\n"
    "pairwise_cipher=CCMP\n"
    "group_cipher=CCMP\n"
    "key_mgmt=WPA2-PSK\n"
    "wpa_state=COMPLETED\n"
    "ip_address=192.0.2.10\n"
    "address=02:00:00:00:01:00\n";

}  // namespace

// Each row covers a different case: one name on two bands, SAE, an open network with quotes in its
// name, a name of zeros, an empty name, WEP with a byte that is not UTF-8, and 6 GHz.
TEST(WpaControl, ScanResultsFromARecordedReply) {
    const auto networks = parseScanResults(kScanResults, parseNetworkList(kNetworkList));
    ASSERT_EQ(networks.size(), 8u);
    struct Expected {
        std::optional<std::string> ssid;
        std::int32_t band;
        std::optional<std::int32_t> channel;
        int hidden, wep, wpa, password, identity, available;
        std::uint32_t auth;
    };
    // Same order as the rows of kScanResults. Channels follow from the frequencies, for example
    // (5745 - 5000) / 5 = 149 and (5955 - 5950) / 5 = 1. Only Shop and the Caf\xe9 row are in
    // kNetworkList, so only they have a password available.
    const Expected expected[] = {
        {"Shop", band2GHz, 6, 0, 0, 1, 1, 0, 1, authWPAPersonal},
        {"Shop", band5GHz, 36, 0, 0, 1, 1, 0, 1, authWPAPersonal},
        {"Back office", band5GHz, 149, 0, 0, 1, 1, 0, 0, authSAE},
        {"Guest \"free\"", band2GHz, 1, 0, 0, 0, 0, 0, 0, authOpen},
        {std::nullopt, band2GHz, 11, 1, 0, 1, 1, 0, 0, authWPAPersonal},
        {std::nullopt, band5GHz, 100, 1, 0, 1, 1, 1, 0, authEnterprise},
        {std::string("Caf\xe9"), band2GHz, 6, 0, 1, 0, 1, 0, 1, authWEP},
        {"Six", band6GHz, 1, 0, 0, 1, 1, 0, 0, authSAE},
    };
    // The size was asserted above, so expected[i] stays in range. The index is printed because two
    // rows share the name Shop.
    for (std::size_t i = 0; i < networks.size(); ++i) {
        const auto& n = networks[i];
        const auto& e = expected[i];
        EXPECT_EQ(n.ssid, e.ssid) << i;
        EXPECT_EQ(n.band, e.band) << i;
        EXPECT_EQ(n.channel, e.channel) << i;
        EXPECT_EQ(n.hidden, e.hidden) << i;
        EXPECT_EQ(n.wep, e.wep) << i;
        EXPECT_EQ(n.wpa, e.wpa) << i;
        EXPECT_EQ(n.requiresPassword, e.password) << i;
        EXPECT_EQ(n.requiresIdentity, e.identity) << i;
        EXPECT_EQ(n.passwordAvailable, e.available) << i;
        EXPECT_EQ(n.authFlags, e.auth) << i;
        EXPECT_EQ(n.phyMode, 0u) << i;  // a scan line does not tell
        EXPECT_EQ(n.captive, 0) << i;
    }
    EXPECT_EQ(networks[0].bssid, "a0:b1:c2:d3:e4:f5");
    EXPECT_EQ(networks[0].signal, -48);
    // The heading has no tabs and so forms a single field, which is too few for a row.
    EXPECT_TRUE(parseScanResults("bssid / frequency / signal level / flags / ssid\n").empty());
}

TEST(WpaControl, StatusOfTheJoinedNetwork) {
    auto joined = parseStatus(kStatus);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->ssid, "Shop");
    EXPECT_EQ(joined->bssid, "a0:b1:c2:d3:e4:f6");
    EXPECT_EQ(joined->band, band5GHz);
    EXPECT_EQ(joined->channel, 36);
    EXPECT_EQ(joined->phyMode, phyMode11ac);
    EXPECT_EQ(joined->wpa, 1);
    EXPECT_EQ(joined->passwordAvailable, 1);
    // Other keys do not matter while the state is anything but COMPLETED.
    EXPECT_FALSE(parseStatus("wpa_state=SCANNING\naddress=02:00:00:00:01:00\n"));
    EXPECT_FALSE(parseStatus("wpa_state=DISCONNECTED\n"));
    // NONE matches no security word, so the network counts as open; with no password required,
    // passwordAvailable stays 0.
    auto open = parseStatus("freq=2412\nssid=Guest\nkey_mgmt=NONE\nwpa_state=COMPLETED\nwifi_generation=4\n");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->authFlags, authOpen);
    EXPECT_EQ(open->passwordAvailable, 0);
    EXPECT_EQ(open->phyMode, phyMode11n);
}

TEST(WpaControl, EscapesChannelsAndLogText) {
    // After the compiler's own unescaping, the input holds an escaped backslash and quote, \x41 (4
    // * 16 + 1 = 65, the letter A), \e and \n. The final \xg has no hex digit and must survive
    // unchanged.
    EXPECT_EQ(decodeEscapedSsid("a\\\\b\\\"c\\x41\\e\\n\\xg"), std::string("a\\b\"cA\033\n\\xg"));
    // Six bytes: three letters, 0xe9, a newline and a backslash. The backslash is escaped too, so
    // escapes in the log cannot be confused with the name's own text.
    EXPECT_EQ(escapedForLog(std::string("Caf\xe9\n\\", 6)), "Caf\\xe9\\x0a\\x5c");
    // Covers the special case 2484, ordinary channels such as (5825 - 5000) / 5 = 165, the first 6
    // GHz channel, and two frequencies outside the known ranges, which give no channel and band 0.
    const std::tuple<int, std::optional<int>, int> table[] = {
        {2412, 1, band2GHz}, {2484, 14, band2GHz},     {5180, 36, band5GHz}, {5825, 165, band5GHz},
        {5955, 1, band6GHz}, {60480, std::nullopt, 0}, {0, std::nullopt, 0},
    };
    for (const auto& [mhz, channel, band] : table) {
        EXPECT_EQ(channelForFrequency(mhz), channel) << mhz;
        EXPECT_EQ(bandForFrequency(mhz), band) << mhz;
    }
}

namespace {

// Answers the control commands the back-end sends, like wpa_supplicant does.
class FakeSupplicant {
public:
    // Binds before the thread starts, so the socket exists once the constructor returns and early
    // commands wait in its queue. A failed bind is only recorded, as bound(), for the test to
    // assert.
    explicit FakeSupplicant(const std::filesystem::path& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::pipe(wake_);
        // Started last, because serve() uses fd_ and wake_ without a lock.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSupplicant() {
        ::write(wake_[1], "x", 1);
        // The byte written to the pipe ends the poll in serve(). Descriptors are closed only after
        // the join, so the thread cannot use a closed one.
        thread_.join();
        ::close(fd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        // Closing a bound Unix socket leaves its file in place.
        std::filesystem::remove(path_);
    }
    bool bound() const { return bound_; }

    // Guards the replies below, which a test changes while the thread serves. `aborts` is atomic
    // because tests read it without the lock.
    std::mutex mutex;
    std::string scanReply = "OK\n";
    std::string scanEvent = "<2>CTRL-EVENT-SCAN-RESULTS ";
    std::string status = kStatus;
    std::atomic<int> aborts{0};

private:
    void serve() {
        while (true) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            // Checked before the socket, so a request to stop wins over commands still waiting.
            if (fds[1].revents) return;
            char buffer[512];
            sockaddr_un from{};
            socklen_t length = sizeof from;
            const auto n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) continue;
            const std::string command(buffer, static_cast<std::size_t>(n));
            std::string reply;
            std::string event;
            {
                std::lock_guard lock(mutex);
                if (command == "PING")
                    reply = "PONG\n";
                else if (command == "ATTACH") {
                    reply = "OK\n";
                    // Events go to the address that sent ATTACH, which is a different socket from
                    // the one that sends SCAN.
                    monitor_ = from;
                    monitorLength_ = length;
                } else if (command == "SCAN") {
                    reply = scanReply;
                    // A refused scan produces no event, so nothing could complete it by accident.
                    if (reply == "OK\n") event = scanEvent;
                } else if (command == "SCAN_RESULTS")
                    reply = kScanResults;
                else if (command == "LIST_NETWORKS")
                    reply = kNetworkList;
                else if (command == "STATUS")
                    reply = status;
                else if (command == "ABORT_SCAN") {
                    ++aborts;
                    reply = "OK\n";
                } else
                    reply = "UNKNOWN COMMAND\n";
            }
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
            // Sent right behind the reply to SCAN, which puts startScan() to the test: the scan
            // has to be pending before this event is handled.
            if (!event.empty() && monitorLength_ > 0) {
                ::sendto(fd_, event.data(), event.size(), 0, reinterpret_cast<sockaddr*>(&monitor_), monitorLength_);
            }
        }
    }

    std::filesystem::path path_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    bool bound_ = false;
    sockaddr_un monitor_{};
    socklen_t monitorLength_ = 0;
    std::thread thread_;
};

// What the callbacks of one scan left behind. `error` starts at -1, a value the back-end does not
// report, so an untouched answer differs from success.
struct ScanAnswer {
    int calls = 0;
    bool onMain = false;
    std::optional<std::vector<Network>> networks;
    std::int32_t error = -1;
    int released = 0;
};

void answer(Device&, const std::vector<Network>* networks, std::int32_t error, void* context) {
    auto* a = static_cast<ScanAnswer*>(context);
    ++a->calls;
    a->onMain = orbis::DispatchQueue::isMainThread();
    // Copied, since the list is gone after the callback returns.
    if (networks) a->networks = *networks;
    a->error = error;
}
void released(void* context) {
    ++static_cast<ScanAnswer*>(context)->released;
}

// Scan callbacks run on the main run loop, so a test has to turn it here; merely sleeping would
// leave them waiting.
bool spin(const std::function<bool()>& predicate, double seconds = 5) {
    return orbis::RunLoop::main().spinUntil(predicate, orbis::Seconds(seconds));
}

}  // namespace

// Runs one device through its states in order. The fake's replies are changed between steps under
// its mutex, and each scan has its own ScanAnswer, so an extra or late call shows up against the
// scan it belongs to.
TEST(WpaManager, ScansAndReadsTheJoinedNetworkThroughTheControlSocket) {
    vitrine::testing::TemporaryDirectory folder;
    FakeSupplicant supplicant(folder / "wlt0");
    ASSERT_TRUE(supplicant.bound());
    auto manager = makeWpaManager(folder.path());
    // Without this the device would not deliver, and the scans below would stay pending.
    manager->scheduleWithMainRunLoop();
    EXPECT_EQ(manager->device("wlt1"), nullptr);  // no daemon for it
    // Refused for its slash before a socket is opened.
    EXPECT_EQ(manager->device("../wlt0"), nullptr);
    auto device = manager->device("wlt0");
    ASSERT_NE(device, nullptr);

    auto joined = device->copyCurrentNetwork();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->ssid, "Shop");
    {
        std::lock_guard lock(supplicant.mutex);
        supplicant.status = "wpa_state=DISCONNECTED\n";
    }
    // The status is asked for anew on each call, so the change shows at once.
    EXPECT_FALSE(device->copyCurrentNetwork());

    ScanAnswer ok;
    ASSERT_EQ(device->startScan(answer, &ok, released), 0);
    ASSERT_TRUE(spin([&] { return ok.calls > 0; }));
    EXPECT_TRUE(ok.onMain);
    EXPECT_EQ(ok.error, 0);
    ASSERT_TRUE(ok.networks);
    EXPECT_EQ(ok.networks->size(), 8u);
    EXPECT_EQ((*ok.networks)[6].passwordAvailable, 1);  // configured, by its raw name

    {
        std::lock_guard lock(supplicant.mutex);
        supplicant.scanReply = "FAIL-BUSY\n";
    }
    ScanAnswer busy;
    // A scan that is refused is not queued, so neither function is called for `busy`.
    EXPECT_EQ(device->startScan(answer, &busy, released), EBUSY);
    {
        std::lock_guard lock(supplicant.mutex);
        supplicant.scanReply = "OK\n";
        supplicant.scanEvent = "<3>CTRL-EVENT-SCAN-FAILED ret=-16 retry=1";
    }
    ScanAnswer failed;
    ASSERT_EQ(device->startScan(answer, &failed, released), 0);
    ASSERT_TRUE(spin([&] { return failed.calls > 0; }));
    // The negative ret=-16 arrives as a positive error number, and a failed scan brings no list.
    EXPECT_EQ(failed.error, 16);
    EXPECT_FALSE(failed.networks);

    {
        std::lock_guard lock(supplicant.mutex);
        // This event matches neither of the two texts readEvents() looks for, so the scans below
        // stay pending until they are dropped.
        supplicant.scanEvent = "<2>CTRL-EVENT-SCAN-STARTED ";  // never finishes
    }
    ScanAnswer cancelled;
    ASSERT_EQ(device->startScan(answer, &cancelled, released), 0);
    device->cancelScan();
    // No spinning is needed: cancelScan() runs the release function on this thread before it
    // returns.
    EXPECT_EQ(cancelled.released, 1);
    // The fake counts before it replies, and cancelScan() waits for that reply, so the count is
    // already up to date.
    EXPECT_EQ(supplicant.aborts, 1);
    ScanAnswer dropped;
    ASSERT_EQ(device->startScan(answer, &dropped, released), 0);
    manager->unscheduleFromMainRunLoop();
    // Taking the manager off the run loop drops waiting scans in the same way, also before the
    // call returns.
    EXPECT_EQ(dropped.released, 1);
    // The predicate stays false, so this turns the loop for a tenth of a second and gives a stray
    // callback the chance to appear before the check.
    spin([] { return false; }, 0.1);
    EXPECT_EQ(cancelled.calls + dropped.calls, 0);
}

// The folder is empty, so connecting fails for wlan0; the empty name is turned away before a path
// is built, where it would stand for the folder itself.
TEST(WpaManager, NoControlSocketMeansNoDevice) {
    vitrine::testing::TemporaryDirectory folder;
    auto manager = makeWpaManager(folder.path());
    EXPECT_EQ(manager->device("wlan0"), nullptr);
    EXPECT_EQ(manager->device(""), nullptr);
}
