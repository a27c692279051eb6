/*
 * Checks which observers a post reaches, on which thread they run, and when removal takes effect.
 * An observer without a queue is called inside post on the poster's thread; one with a queue gets
 * its call later, there. The token returned by addObserver owns the registration, so each test
 * keeps its tokens in scope for as long as it expects calls. The later tests cover removal racing
 * with running calls, and observers that change the centre from inside a call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/RunLoop.hpp"

namespace {

using namespace std::chrono_literals;
using orbis::DispatchQueue;
using orbis::Notification;
using orbis::NotificationCenter;
using orbis::RunLoop;

TEST(NotificationCenterTests, SynchronousObserversMatchByNameAndSender) {
    NotificationCenter center;
    auto sender = std::make_shared<int>(1);
    auto otherSender = std::make_shared<int>(2);
    std::vector<std::string> calls;
    auto record = [&](std::string label) {
        // The label is copied, since the returned callback outlives this call; the list is shared
        // by reference.
        return [&calls, label](const Notification& n) { calls.push_back(label + ":" + n.name); };
    };
    // An empty name matches every name and a null sender every sender, so these four cover each
    // combination of the two filters.
    auto byName = center.addObserver("a", nullptr, std::nullopt, record("byName"));
    auto anyName = center.addObserver("", nullptr, std::nullopt, record("anyName"));
    auto bySender = center.addObserver("a", sender, std::nullopt, record("bySender"));
    auto anyNameBySender = center.addObserver("", sender, std::nullopt, record("anyNameBySender"));

    struct Post {
        const char* name;
        std::shared_ptr<int> object;
        std::vector<std::string> expected;
    };
    // The expected lists are compared in order, so observers must also be called in the order they
    // were added. A post without a sender skips both observers that ask for one.
    const Post posts[] = {
        {"a", nullptr, {"byName:a", "anyName:a"}},
        {"a", sender, {"byName:a", "anyName:a", "bySender:a", "anyNameBySender:a"}},
        {"a", otherSender, {"byName:a", "anyName:a"}},
        {"b", sender, {"anyName:b", "anyNameBySender:b"}},
        {"b", nullptr, {"anyName:b"}},
    };
    for (const auto& post : posts) {
        SCOPED_TRACE(std::string(post.name) + (post.object ? " with sender" : ""));
        calls.clear();
        center.post(post.name, post.object);
        EXPECT_EQ(calls, post.expected);
    }
}

TEST(NotificationCenterTests, DeliversSenderAndUserInfoOnThePostersThread) {
    NotificationCenter center;
    auto sender = std::make_shared<std::string>("me");
    std::thread::id deliveredOn;
    Notification seen;
    auto token = center.addObserver("n", nullptr, std::nullopt, [&](const Notification& n) {
        deliveredOn = std::this_thread::get_id();
        seen = n;
    });
    std::thread poster([&] { center.post("n", sender, {{"taskIdentifier", 7}}); });
    // Taken before the join, because a joined std::thread no longer reports its id. The join is
    // also what makes it sound to read the two unsynchronised variables afterwards.
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
    EXPECT_EQ(seen.object, sender);
    EXPECT_EQ(seen.userInfo, (bedrock::Dictionary{{"taskIdentifier", 7}}));
}

TEST(NotificationCenterTests, TokensOwnTheirRegistration) {
    NotificationCenter center;
    int calls = 0;
    auto observe = [&] {
        return center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) { ++calls; });
    };
    {
        auto token = observe();
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(calls, 1);

    auto token = observe();
    NotificationCenter::ObserverToken moved = std::move(token);
    EXPECT_FALSE(token.isActive());
    center.post("n");
    EXPECT_EQ(calls, 2);

    // The new registration is made before the assignment drops the old one, yet the next post adds
    // one call and not two: the count goes from 2 to 3.
    moved = observe();  // the replaced registration is removed
    center.post("n");
    EXPECT_EQ(calls, 3);

    moved.reset();
    // Resetting an empty token does nothing.
    moved.reset();
    center.post("n");
    EXPECT_EQ(calls, 3);
}

TEST(NotificationCenterTests, SenderFilterHoldsTheSenderWeakly) {
    NotificationCenter center;
    auto sender = std::make_shared<int>(1);
    int calls = 0;
    auto token = center.addObserver("n", sender, std::nullopt, [&](const Notification&) { ++calls; });
    // Still one owner after registering; a filter that kept a strong reference would make it two
    // and keep the sender alive.
    EXPECT_EQ(sender.use_count(), 1);
    center.post("n", sender);
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTests, QueuedObserversRunLaterOnTheirQueue) {
    NotificationCenter center;
    DispatchQueue queue("com.example.tests.notifications");
    std::atomic<int> onQueue{0};
    std::atomic<bool> mainCalled{false};
    auto serial = center.addObserver("n", nullptr, queue, [&](const Notification&) {
        // Counts only calls made on the queue, so a delivery on another thread leaves the count at
        // 0 and the wait below times out.
        if (queue.isCurrent()) ++onQueue;
    });
    auto main = center.addObserver("n", nullptr, DispatchQueue::main(), [&](const Notification&) {
        EXPECT_TRUE(DispatchQueue::isMainThread());
        mainCalled = true;
    });
    center.post("n");
    // This is the main thread and it has not spun its loop since the post, so the queued call
    // cannot have run yet.
    EXPECT_FALSE(mainCalled.load());  // not before the main loop runs
    EXPECT_TRUE(RunLoop::main().spinUntil([&] { return mainCalled && onQueue == 1; }, 5s));
}

TEST(NotificationCenterTests, RemovalDropsDeliveriesStillQueued) {
    NotificationCenter center;
    bool called = false;
    auto token = center.addObserver("n", nullptr, DispatchQueue::main(), [&](const Notification&) { called = true; });
    center.post("n");
    token.reset();
    bool drained = false;
    // Queued behind the delivery on the serial main queue. Once this block has run, the delivery's
    // turn has passed, so a flag still false means it was dropped and not merely late.
    DispatchQueue::main().async([&] { drained = true; });
    ASSERT_TRUE(RunLoop::main().spinUntil([&] { return drained; }, 5s));
    EXPECT_FALSE(called);
}

TEST(NotificationCenterTests, NoCallStartsOrRunsAfterRemovalReturns) {
    NotificationCenter center;
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> removed{false};
        std::atomic<int> callsAfterRemoval{0};
        std::atomic<int> calls{0};
        auto token = center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) {
            ++calls;
            // Stretches each call so that the removal is likely to land while one is running. If
            // reset returned without waiting for it, the call would wake to find the flag set and
            // be counted.
            std::this_thread::sleep_for(50us);
            if (removed) ++callsAfterRemoval;
        });
        std::atomic<bool> stop{false};
        std::vector<std::thread> posters;
        for (int i = 0; i < 3; ++i)
            posters.emplace_back([&] {
                while (!stop) center.post("n");
            });
        while (calls < 3) std::this_thread::yield();
        // Must return only once the running calls have ended, and the flag is set straight after
        // it. The posters go on posting through the short sleep that follows, which would show up
        // a call started late.
        token.reset();
        removed = true;
        std::this_thread::sleep_for(200us);
        stop = true;
        for (auto& poster : posters) poster.join();
        EXPECT_EQ(callsAfterRemoval, 0) << "round " << round;
    }
}

TEST(NotificationCenterTests, AnObserverMayRemoveItselfWhileRunning) {
    NotificationCenter center;
    int calls = 0;
    // Declared before it is assigned so that the callback can capture it and reset it from inside
    // its own call. A removal that waited for that very call would never return.
    NotificationCenter::ObserverToken token;
    token = center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) {
        ++calls;
        token.reset();
    });
    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTests, ObserversAddedOrRemovedDuringAPostDoNotDeadlock) {
    NotificationCenter center;
    std::vector<NotificationCenter::ObserverToken> added;
    int inner = 0;
    auto outer = center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) {
        // Adding and posting from inside a call would deadlock if the centre held a non-recursive
        // lock while calling observers. The tokens go into the outer list so that the new
        // registrations outlive the callback.
        added.push_back(center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) { ++inner; }));
        center.post("other");
    });
    center.post("n");
    EXPECT_EQ(inner, 0);  // the list was taken before the observer was added
    center.post("n");
    // The second post reaches the observer added during the first. The one added during this post
    // is again too late, so the count is 1 and not 2.
    EXPECT_EQ(inner, 1);
}

TEST(NotificationCenterTests, DefaultCenterIsOneInstance) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}  // namespace
