// Distributed notifications over a private session bus (a dbus-daemon of the
// test's own on a socket in a temporary folder): posts go out as signals,
// signals come in with the sender the bus vouches for, and what is not a
// notification is dropped.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "BedrockValue/TextFormats.hpp"
#include "Orbis/Apps/DistributedNotificationCenter.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"
#include "SessionBus.hpp"
#include "TestSupport.hpp"

namespace orbis::apps {
namespace {

using vitrine::testing::SessionBus;

// Another application on the bus, optionally owning a name.
class Peer {
public:
    Peer(const std::string& address, const char* name = nullptr) {
        connection_ =
            g_dbus_connection_new_for_address_sync(address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        if (connection_ && name) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
        }
    }
    ~Peer() {
        if (subscription_) g_dbus_connection_signal_unsubscribe(connection_, subscription_);
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    std::string uniqueName() const { return g_dbus_connection_get_unique_name(connection_); }

    void emit(const std::string& name, const std::string& userInfo, bool flush = true) {
        g_dbus_connection_emit_signal(
            connection_, nullptr, DistributedNotificationCenter::busPath, DistributedNotificationCenter::busInterface,
            DistributedNotificationCenter::busSignal, g_variant_new("(ss)", name.c_str(), userInfo.c_str()), nullptr);
        if (flush) g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }
    // Returns once the bus has taken (and routed) everything sent before.
    void roundTrip() {
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    void releaseName(const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    // Records the notifications posted on the bus.
    void listen() {
        subscription_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, DistributedNotificationCenter::busInterface, DistributedNotificationCenter::busSignal,
            DistributedNotificationCenter::busPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer self) {
                const gchar *name = nullptr, *info = nullptr;
                g_variant_get(parameters, "(&s&s)", &name, &info);
                static_cast<Peer*>(self)->heard.push_back({name, info});
            },
            this, nullptr);
    }
    std::vector<std::pair<std::string, std::string>> heard;

private:
    GDBusConnection* connection_ = nullptr;
    guint subscription_ = 0;
};

std::string plistText(const bedrock::Dictionary& info) {
    const auto data = bedrock::plist::serialize(bedrock::Value(info));
    return std::string(data.begin(), data.end());
}

bool spin(const std::function<bool()>& until) {
    return RunLoop::main().spinUntil(until, Seconds(5));
}
// Lets whatever is still on its way arrive.
void settle() {
    RunLoop::main().spinUntil([] { return false; }, Seconds(0.3));
}

class DistributedNotificationBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.ready()) << "no dbus-daemon";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        ASSERT_TRUE(center().connectToSessionBus("com.example.kiosk", {"com.example.catalog"}));
        token =
            center().addObserver("com.example.note", [this](const DistributedNotification& n) { got.push_back(n); });
    }
    void TearDown() override {
        center().disconnect();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    static DistributedNotificationCenter& center() { return DistributedNotificationCenter::shared(); }

    SessionBus bus;
    DistributedNotificationCenter::ObserverToken token;
    std::vector<DistributedNotification> got;
};

TEST_F(DistributedNotificationBus, SignalsArriveWithTheSenderTheBusVouchesFor) {
    Peer catalog(bus.address(), "com.example.catalog");
    Peer other(bus.address(), "com.example.other");
    Peer anonymous(bus.address());
    struct Case {
        Peer* from;
        std::optional<std::string> sender;  // none: the peer's unique name
    };
    const Case cases[] = {{&catalog, "com.example.catalog"}, {&other, std::nullopt}, {&anonymous, std::nullopt}};
    for (const auto& c : cases) {
        got.clear();
        c.from->emit("com.example.note", plistText({{"shouldHide", true}, {"count", 3}}));
        ASSERT_TRUE(spin([&] { return !got.empty(); }));
        EXPECT_EQ(got.front().name, "com.example.note");
        EXPECT_EQ(got.front().sender, c.sender.value_or(c.from->uniqueName()));
        ASSERT_NE(got.front().userInfo.find("shouldHide"), nullptr);
        EXPECT_EQ(got.front().userInfo.find("shouldHide")->asBool(), true);
    }

    // Not property lists, oversized, or another notification: nothing arrives.
    got.clear();
    catalog.emit("com.example.note", "not a property list");
    catalog.emit("com.example.note", std::string(DistributedNotificationCenter::maximumUserInfoBytes + 1, ' '));
    catalog.emit("com.example.unwatched", plistText({}));
    catalog.emit("com.example.note", plistText({{"last", true}}));
    ASSERT_TRUE(spin([&] { return !got.empty(); }));
    settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got.front().userInfo.find("last"), nullptr);
}

TEST_F(DistributedNotificationBus, AFloodFromAPeerLeavesTheMainLoopAnsweringAndOwnersFollowTheBus) {
    using SteadyClock = std::chrono::steady_clock;
    Peer catalog(bus.address(), "com.example.catalog");
    Peer flooder(bus.address());
    const std::string info = plistText({{"shouldHide", true}});

    // How long a block posted to the main queue waits, every 5 ms while
    // `condition` spins: first with a quiet bus (what the machine's load
    // costs), then during the flood.
    const auto longestWaitWhile = [](const std::function<bool()>& condition) {
        std::atomic<bool> probing{true};
        std::atomic<long long> longest{0};
        std::thread prober([&] {
            while (probing) {
                const auto posted = SteadyClock::now();
                DispatchQueue::main().async([&longest, posted] {
                    const long long waited =
                        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - posted).count();
                    long long seen = longest.load();
                    while (waited > seen && !longest.compare_exchange_weak(seen, waited)) {
                    }
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const bool held = RunLoop::main().spinUntil(condition, Seconds(120));
        probing = false;
        prober.join();
        settle();  // the probes still queued
        return held ? std::optional<double>(longest.load() / 1000.0) : std::nullopt;
    };
    const auto started = SteadyClock::now();
    const auto quiet = longestWaitWhile([&] { return SteadyClock::now() - started > std::chrono::seconds(1); });

    // 20,000 posts from a foreign peer, then one from the catalog app: the
    // main queue's longest wait meanwhile, and how many foreign posts arrived.
    const auto flood = [&]() -> std::pair<std::optional<double>, long> {
        got.clear();
        std::atomic<bool> flooded{false};
        std::thread flooding([&] {
            for (int i = 0; i < 20000; ++i) flooder.emit("com.example.note", info, false);
            flooder.roundTrip();
            // After the flood on the bus, so it arrives last.
            catalog.emit("com.example.note", plistText({{"last", true}}));
            flooded = true;
        });
        const auto during =
            longestWaitWhile([&] { return flooded && !got.empty() && got.back().userInfo.find("last") != nullptr; });
        flooding.join();
        if (!during) return {std::nullopt, 0};
        EXPECT_EQ(got.back().sender, "com.example.catalog");
        const auto foreign =
            std::count_if(got.begin(), got.end(), [&](const auto& n) { return n.sender == flooder.uniqueName(); });
        return {during, static_cast<long>(foreign)};
    };
    // The machine's own load aside, the flood costs the main loop less than
    // 100 ms. A stall of the code comes back in every flood; one of the
    // machine (a page read in under load) seldom does, so a miss floods again
    // once.
    const double bound = 100.0 * vitrine::testing::sanitizerSlowdown + quiet.value_or(0);
    auto [during, foreign] = flood();
    ASSERT_TRUE(quiet && during) << "the catalog's post never arrived";
    std::printf("main queue's longest wait: %.1f ms quiet, %.1f ms during 20,000 foreign posts (%ld delivered)\n",
                *quiet, *during, foreign);
    if (*during >= bound) {
        std::tie(during, foreign) = flood();
        ASSERT_TRUE(during) << "the catalog's post never arrived";
        std::printf("again: %.1f ms during 20,000 foreign posts (%ld delivered)\n", *during, foreign);
    }
    RecordProperty("longestMainQueueWaitMs", std::to_string(*during));
    EXPECT_GT(foreign, 0);
    EXPECT_LE(foreign, 20000);
    EXPECT_LT(*during, bound);

    // The catalog's name moves to another connection: only the new owner is it.
    catalog.releaseName("com.example.catalog");
    Peer claimed(bus.address(), "com.example.catalog");
    got.clear();
    catalog.emit("com.example.note", plistText({{"from", "old"}}));
    catalog.roundTrip();
    claimed.emit("com.example.note", plistText({{"from", "new"}}));
    ASSERT_TRUE(spin([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0].sender, catalog.uniqueName());
    EXPECT_EQ(got[1].sender, "com.example.catalog");
}

TEST_F(DistributedNotificationBus, PostsGoOutOnceAndStayInProcessWithoutABus) {
    Peer listener(bus.address());
    listener.listen();
    center().post({"com.example.note", std::nullopt, {{"shouldHide", false}}});
    ASSERT_TRUE(spin([&] { return !listener.heard.empty(); }));
    EXPECT_EQ(listener.heard.front().first, "com.example.note");
    EXPECT_EQ(bedrock::plist::parse(std::string_view(listener.heard.front().second))
                  .asDictionary()
                  ->find("shouldHide")
                  ->asBool(),
              false);
    settle();
    EXPECT_EQ(got.size(), 1u);  // delivered here at once, not again from the bus

    center().disconnect();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    EXPECT_FALSE(center().connectToSessionBus("com.example.kiosk", {}));
    center().post({"com.example.note", "com.example.catalog", {}});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.back().sender, "com.example.catalog");  // in process, as posted
}

}  // namespace
}  // namespace orbis::apps
