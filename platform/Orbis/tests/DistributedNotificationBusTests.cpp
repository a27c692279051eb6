// Distributed notifications over a private session bus (a dbus-daemon of the
// test's own on a socket in a temporary folder): posts go out as signals,
// signals come in with the sender the bus vouches for, and what is not a
// notification is dropped.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Bedrock/TextFormats.hpp"
#include "Orbis/Apps/DistributedNotificationCenter.hpp"
#include "Orbis/RunLoop.hpp"

extern char** environ;

namespace orbis::apps {
namespace {

namespace fs = std::filesystem;

class SessionBus {
public:
    SessionBus() {
        char pattern[] = "/tmp/vitrine-bus-XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder_ = pattern;
        std::ofstream(folder_ / "bus.conf") << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << (folder_ / "bus").string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        const std::string config = "--config-file=" + (folder_ / "bus.conf").string();
        std::vector<char*> argv{const_cast<char*>("dbus-daemon"), const_cast<char*>("--nofork"),
                                const_cast<char*>(config.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 500 && pid_ > 0 && !fs::exists(folder_ / "bus"); ++i) usleep(10000);
    }
    ~SessionBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }
    bool ready() const { return pid_ > 0 && fs::exists(folder_ / "bus"); }
    std::string address() const { return "unix:path=" + (folder_ / "bus").string(); }

private:
    pid_t pid_ = -1;
    fs::path folder_;
};

// Another application on the bus, optionally owning a name.
class Peer {
public:
    Peer(const std::string& address, const char* name = nullptr) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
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

    void emit(const std::string& name, const std::string& userInfo) {
        g_dbus_connection_emit_signal(connection_, nullptr, DistributedNotificationCenter::busPath,
                                      DistributedNotificationCenter::busInterface,
                                      DistributedNotificationCenter::busSignal,
                                      g_variant_new("(ss)", name.c_str(), userInfo.c_str()), nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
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

bool spin(const std::function<bool()>& until) { return RunLoop::main().spinUntil(until, Seconds(5)); }
// Lets whatever is still on its way arrive.
void settle() { RunLoop::main().spinUntil([] { return false; }, Seconds(0.3)); }

class DistributedNotificationBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.ready()) << "no dbus-daemon";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        ASSERT_TRUE(center().connectToSessionBus("com.example.kiosk", {"com.example.catalog"}));
        token = center().addObserver("com.example.note", [this](const DistributedNotification& n) { got.push_back(n); });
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

TEST_F(DistributedNotificationBus, PostsGoOutOnceAndStayInProcessWithoutABus) {
    Peer listener(bus.address());
    listener.listen();
    center().post({"com.example.note", std::nullopt, {{"shouldHide", false}}});
    ASSERT_TRUE(spin([&] { return !listener.heard.empty(); }));
    EXPECT_EQ(listener.heard.front().first, "com.example.note");
    EXPECT_EQ(bedrock::plist::parse(std::string_view(listener.heard.front().second)).asDictionary()->find("shouldHide")->asBool(),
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
