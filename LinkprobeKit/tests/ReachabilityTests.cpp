// Reachability: the flag-to-status table, the log line, and real route and
// link changes in the test's own network namespace.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>

#include "LinkprobeKit/Reachability.hpp"
#include "LinkprobeTestSupport.hpp"
#include "NetworkNamespace.hpp"
#include "Orbis/NotificationCenter.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

// Rows that differ by one bit show what each bit does to the verdict. 0x6 is unreachable, adding
// 0x8 (0xE) makes it Wi-Fi, and adding 0x10 to that (0x1E) makes it unreachable again. 0x7FFFD has
// all of the low 19 bits but 0x2 and is still unreachable, so nothing makes up for a missing 0x2.
TEST(Reachability, StatusForFlags) {
    auto reachability = Reachability::reachabilityForInternetConnection();
    ASSERT_TRUE(reachability);
    const struct {
        std::uint32_t flags;
        NetworkStatus status;
    } cases[] = {
        {0x2, NetworkStatusWiFi},        {0x40002, NetworkStatusCellular},    {0x6, NetworkStatusUnreachable},
        {0xE, NetworkStatusWiFi},        {0x1E, NetworkStatusUnreachable},    {0x26, NetworkStatusWiFi},
        {0x0, NetworkStatusUnreachable}, {0x7FFFD, NetworkStatusUnreachable}, {0x40000, NetworkStatusUnreachable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reachability->networkStatusForFlags(c.flags), c.status) << std::hex << c.flags;
}

// Nine bits are set in 0x7003F and nine letters appear; a clear bit prints a dash in its place.
// The second argument ends the line, before the newline.
TEST(Reachability, FlagsLine) {
    EXPECT_EQ(Reachability::flagsDescription(0x2, "networkStatusForFlags"),
              "Reachability Flag Status: -R ------- networkStatusForFlags\n");
    EXPECT_EQ(Reachability::flagsDescription(0x7003F, "x"), "Reachability Flag Status: WR tcCiDld x\n");
}

TEST(Reachability, LoopbackAddressIsLocalAndDirect) {
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto reachability = Reachability::reachabilityWithAddress(reinterpret_cast<sockaddr*>(&loopback));
    ASSERT_TRUE(reachability);
    auto flags = reachability->currentFlags();
    ASSERT_TRUE(flags);
    // The mask leaves other flags out of the comparison, so an extra one does not fail the test.
    EXPECT_EQ(*flags & (ReachabilityFlags::reachable | ReachabilityFlags::isLocalAddress | ReachabilityFlags::isDirect),
              ReachabilityFlags::reachable | ReachabilityFlags::isLocalAddress | ReachabilityFlags::isDirect);
    EXPECT_EQ(reachability->currentReachabilityStatus(), NetworkStatusWiFi);
    EXPECT_FALSE(reachability->connectionRequired());
}

// The object must be created and its notifier started between enter and leave, because a socket
// belongs to the namespace in which it was opened. Later changes go through ns.ip, and the object
// sees them although the test has left.
TEST(Reachability, FollowsLinksAndDefaultRoutesInItsNamespace) {
    NetworkNamespace ns;
    if (!ns.available()) GTEST_SKIP() << ns.skipReason();
    ASSERT_TRUE(ns.enter());
    auto reachability = Reachability::reachabilityForInternetConnection();
    ASSERT_TRUE(reachability);
    ASSERT_TRUE(reachability->startNotifier());
    ns.leave();  // both sockets stay in the namespace

    // Declared before the token, so the counter the observer refers to is destroyed after it.
    std::atomic<int> notifications{0};
    auto token = orbis::NotificationCenter::defaultCenter().addObserver(
        kReachabilityChangedNotification, reachability, std::nullopt, [&](const orbis::Notification& n) {
            EXPECT_EQ(n.object.get(), reachability.get());
            ++notifications;
        });
    EXPECT_EQ(reachability->currentReachabilityStatus(), NetworkStatusUnreachable);

    ASSERT_TRUE(ns.ip("link add v0 type veth peer name v1"));
    ASSERT_TRUE(ns.ip("addr add 10.77.0.1/24 dev v0"));
    ASSERT_TRUE(ns.ip("link set v1 up"));
    ASSERT_TRUE(ns.ip("link set v0 up"));
    ASSERT_TRUE(ns.ip("route add default via 10.77.0.2 dev v0"));
    // Changes arrive asynchronously, so status and notification are each waited for rather than
    // checked at once.
    ASSERT_TRUE(spinUntil([&] { return reachability->currentReachabilityStatus() == NetworkStatusWiFi; }));
    ASSERT_TRUE(spinUntil([&] { return notifications > 0; }));
    EXPECT_EQ(*reachability->currentFlags(), ReachabilityFlags::reachable);  // through a gateway: not direct

    // Read before the change, so that the wait below needs a further notification and not one
    // already counted.
    int before = notifications;
    ASSERT_TRUE(ns.ip("link set v0 down"));  // takes its routes with it
    ASSERT_TRUE(spinUntil([&] { return notifications > before; }));
    EXPECT_EQ(reachability->currentReachabilityStatus(), NetworkStatusUnreachable);

    before = notifications;
    // This route names a device but no gateway, so the flags gain isDirect, while the wwan0
    // interface brings isWWAN and with it the cellular status.
    ASSERT_TRUE(ns.ip("link add wwan0 type veth peer name wp0"));
    ASSERT_TRUE(ns.ip("link set wp0 up"));
    ASSERT_TRUE(ns.ip("link set wwan0 up"));
    ASSERT_TRUE(ns.ip("route add default dev wwan0"));
    ASSERT_TRUE(spinUntil([&] { return notifications > before; }));
    EXPECT_EQ(reachability->currentReachabilityStatus(), NetworkStatusCellular);
    EXPECT_EQ(*reachability->currentFlags(),
              ReachabilityFlags::reachable | ReachabilityFlags::isDirect | ReachabilityFlags::isWWAN);

    reachability->stopNotifier();
    before = notifications;
    ASSERT_TRUE(ns.ip("route del default dev wwan0"));
    // The condition is never true, so this simply runs for 0.2 seconds to give a stray
    // notification time to arrive. Its result does not matter.
    spinUntil([] { return false; }, orbis::Seconds(0.2));
    EXPECT_EQ(notifications, before);
    // Stopping the notifier ends the notifications only; the status can still be asked for and
    // reflects the deleted route.
    EXPECT_EQ(reachability->currentReachabilityStatus(), NetworkStatusUnreachable);
}
