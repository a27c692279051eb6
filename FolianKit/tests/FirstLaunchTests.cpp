/*
 * Drives the first-launch exchange from the opened request to its completion, against a double of
 * the catalog app and a manual clock. start() sends a signed request, the double reads it and
 * reacts by its launchBehaviour, and an answer comes back through the OpenURLRouter, to end at the
 * waiting exchange or at the handler the fixture registers. Results are collected in vectors, so
 * the tests can count completions as well as read them. Waiting for the double spins the main run
 * loop, while the time-out is reached by advancing the clock.
 */
#include <gtest/gtest.h>

#include "CatalogAppDouble.hpp"
#include "FolianKit/FolianError.hpp"
#include "FolianKit/FolianOpenURL.hpp"
#include "FolianKit/FolianURL.hpp"
#include "FolianKit/OpenURLError.hpp"
#include "FolianTestSupport.hpp"
#include "Orbis/Apps/OpenURLRouter.hpp"
#include "Orbis/Clock.hpp"

namespace foliankit {
namespace {

using namespace foliankit::testing;
using namespace std::chrono_literals;
using LaunchResult = Folian::OpenURL::LaunchResult;

class FirstLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        installTestConfiguration();
        // The manual clock stands still until a test advances it, so real time spent in
        // spinUntil() does not count towards the thirty seconds.
        clock_ = std::make_shared<orbis::ManualClock>(orbis::Date{700'000'000});
        orbis::Clock::setCurrent(clock_);
        app_ = CatalogAppDouble::install();
        // Records what reaches the application instead of the exchange; a missing sender is stored
        // as "".
        orbis::apps::OpenURLRouter::shared().setApplicationHandler(
            [this](const orbis::URL& url, const orbis::apps::OpenURLOptions& options) {
                applicationURLs_.push_back({url, options.sourceApplication.value_or("")});
                return applicationAnswer_;
            });
    }
    void TearDown() override {
        // The router is shared and outlives the fixture, so the handler that captured this has to
        // go before the fixture does.
        orbis::apps::OpenURLRouter::shared().setApplicationHandler({});
        CatalogAppDouble::uninstall();
        orbis::Clock::setCurrent(nullptr);
    }

    // Starts an exchange whose results are collected (main thread only).
    std::shared_ptr<std::vector<LaunchResult>> start() {
        // Shared with the completion closure, so a result that arrives after this method has
        // returned still has a vector to go to.
        auto results = std::make_shared<std::vector<LaunchResult>>();
        Folian::OpenURL().firstLaunch(FirstLaunchRequest(true),
                                      [results](const LaunchResult& result) { results->push_back(result); });
        return results;
    }

    // Waits until the catalog app has read this many first-launch URLs.
    void waitForCatalogApp(std::size_t requests = 1) {
        ASSERT_TRUE(spinUntil([&] { return app_->firstLaunchRequests().size() >= requests; }));
    }

    // Plays the transport: sender becomes the source application, and null leaves it unset. The
    // result is the router's word on whether the URL was taken.
    static bool deliver(const orbis::URL& url, const char* sender) {
        orbis::apps::OpenURLOptions options;
        if (sender) options.sourceApplication = sender;
        return orbis::apps::OpenURLRouter::shared().open(url, options);
    }

    // Signed with the configuration in force. Its transition differs from the companion that the
    // double sends in the first test, so a result can be traced to this answer.
    static std::string answer() {
        return FirstLaunchResponse(LaunchTransition::crossFadeTimerNotification).createJWT();
    }

    // An unexpected success comes out as "success", so it shows as a mismatch of texts instead of
    // a null dereference.
    static std::string messageOf(const LaunchResult& result) {
        return result.error() ? result.error()->message() : std::string("success");
    }

    std::shared_ptr<orbis::ManualClock> clock_;
    std::shared_ptr<CatalogAppDouble> app_;
    std::vector<std::pair<orbis::URL, std::string>> applicationURLs_;
    bool applicationAnswer_ = false;
};

TEST_F(FirstLaunchTest, TheCatalogAppAnswersWithinTheTimeOut) {
    auto results = start();
    ASSERT_TRUE(spinUntil([&] { return !results->empty(); }));
    ASSERT_TRUE(results->front().isSuccess());
    EXPECT_EQ(results->front().response()->transition, LaunchTransition::companion);

    // The request went as the one "jwt" query item of the catalog app's URL.
    ASSERT_EQ(app_->openedURLs().size(), 1u);
    orbis::URL opened = app_->openedURLs().front();
    EXPECT_TRUE(isFolianScheme(opened));
    EXPECT_EQ(opened.query()->rfind("jwt=", 0), 0u);
    EXPECT_EQ(opened.query()->find('&'), std::string::npos);
    EXPECT_EQ(app_->firstLaunchRequests().front(), FirstLaunchRequest(true));

    // The answer was taken by the exchange, not passed to the application.
    EXPECT_EQ(app_->deliveryResults(), std::vector<bool>{true});
    EXPECT_TRUE(applicationURLs_.empty());

    // Past the thirty seconds, a count still at one shows that the time-out does not complete an
    // answered exchange again.
    clock_->advance(31s);
    EXPECT_EQ(results->size(), 1u);
}

TEST_F(FirstLaunchTest, WithoutAnAnswerTheExchangeTimesOutAfterThirtySeconds) {
    app_->launchBehaviour = LaunchBehaviour::stayQuiet;
    auto results = start();
    waitForCatalogApp();

    clock_->advance(29.9s);
    EXPECT_TRUE(results->empty());
    // 29.9 s plus 0.1 s just reaches the limit, and the completion runs inside advance(), so no
    // spinning is needed.
    clock_->advance(0.1s);
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ(messageOf(results->front()), "First launch timed out.");

    // A late answer finds no exchange; it is still taken, and nothing else happens.
    EXPECT_TRUE(deliver(vitrineURL(answer()), kCatalogAppBundleIdentifier));
    EXPECT_EQ(results->size(), 1u);
    EXPECT_TRUE(applicationURLs_.empty());
}

TEST_F(FirstLaunchTest, OnlyTheCatalogAppAsTheTransportNamesItCanAnswer) {
    app_->launchBehaviour = LaunchBehaviour::answerFromOtherApp;
    auto results = start();
    waitForCatalogApp();
    ASSERT_TRUE(spinUntil([&] { return !app_->deliveryResults().empty(); }));

    // Another application's answer goes to the application's own handler, whose result counts.
    ASSERT_EQ(applicationURLs_.size(), 1u);
    EXPECT_EQ(applicationURLs_[0].second, CatalogAppDouble::kOtherAppBundleIdentifier);
    EXPECT_EQ(app_->deliveryResults(), std::vector<bool>{false});
    EXPECT_TRUE(results->empty());

    // Naming the catalog app inside the URL does not make one its answer.
    applicationAnswer_ = true;
    std::string spoof = "vitrine://?jwt=" + answer() + "&sourceApplication=com.kelda.vzr.folian";
    EXPECT_TRUE(deliver(*orbis::URL::parse(spoof), CatalogAppDouble::kOtherAppBundleIdentifier));
    // A URL whose sender the transport does not name is the application's.
    EXPECT_TRUE(deliver(vitrineURL(answer()), nullptr));
    // From the catalog app, but the first query item is not the token.
    EXPECT_TRUE(deliver(*orbis::URL::parse("vitrine://settings?x=1&jwt=" + answer()), kCatalogAppBundleIdentifier));
    EXPECT_EQ(applicationURLs_.size(), 4u);
    EXPECT_TRUE(results->empty());

    clock_->advance(30s);
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ(messageOf(results->front()), "First launch timed out.");
}

TEST_F(FirstLaunchTest, OneAnswerCompletesEveryWaitingExchange) {
    app_->launchBehaviour = LaunchBehaviour::stayQuiet;
    auto first = start();
    auto second = start();
    waitForCatalogApp(2);

    // The sender's identifier is compared ignoring case.
    EXPECT_TRUE(deliver(vitrineURL(answer()), "COM.KELDA.VZR.FOLIAN"));
    // Both completions have run by the time deliver() returns.
    ASSERT_EQ(first->size(), 1u);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ(first->front().response()->transition, LaunchTransition::crossFadeTimerNotification);
    EXPECT_EQ(second->front().response()->transition, LaunchTransition::crossFadeTimerNotification);
    clock_->advance(30s);
    EXPECT_EQ(first->size() + second->size(), 2u);
}

TEST_F(FirstLaunchTest, FailuresCompleteTheExchangeOnce) {
    struct Case {
        LaunchBehaviour behaviour;
        std::string message;
    };
    const std::vector<Case> cases = {
        {LaunchBehaviour::refuseToOpen, "failedToOpen"},
        {LaunchBehaviour::answerForged,
         "Response decoding failure with error: JWTError(message: \"Couldn't decode token - The token's signature does "
         "not verify.\")"},
    };
    for (const Case& c : cases) {
        app_->launchBehaviour = c.behaviour;
        auto results = start();
        ASSERT_TRUE(spinUntil([&] { return !results->empty(); }));
        EXPECT_EQ(messageOf(results->front()), c.message);
        clock_->advance(30s);
        EXPECT_EQ(results->size(), 1u);
    }

    // A request that cannot be signed is never opened.
    JWTConfiguration::setCurrent(std::nullopt);
    // The request is signed inside start(), so the test configuration can be restored right after
    // it.
    auto unsigned_ = start();
    installTestConfiguration();
    ASSERT_EQ(unsigned_->size(), 1u);
    EXPECT_EQ(messageOf(unsigned_->front())
                  .rfind("Rerquest encoding failure with error: JWTError(message: \"Couldn't create token - ", 0),
              0u)
        << messageOf(unsigned_->front());
    EXPECT_EQ(unsigned_->front().error()->errorCode(), 1);
    // One URL for each of the two cases, the refused one included, and none for the unsigned
    // request.
    EXPECT_EQ(app_->openedURLs().size(), cases.size());
    clock_->advance(30s);
    EXPECT_EQ(unsigned_->size(), 1u);
}

TEST_F(FirstLaunchTest, WithoutTheCatalogApp) {
    // Made while the app is installed, because the constructor throws once it is not.
    Folian::OpenURL exchange;
    app_->installed = false;
    try {
        Folian::OpenURL again;
        ADD_FAILURE() << "made without the catalog app";
    } catch (const Folian::Error& error) {
        EXPECT_EQ(error.errorCase(), Folian::Error::notInstalled);
    }

    std::vector<LaunchResult> results;
    // The vector can be captured by reference here, as the completion runs before firstLaunch()
    // returns.
    exchange.firstLaunch(FirstLaunchRequest(true), [&](const LaunchResult& result) { results.push_back(result); });
    ASSERT_EQ(results.size(), 1u) << "completes at once";
    EXPECT_EQ(messageOf(results.front()), "canOpen(_:URL) returned false");
    EXPECT_TRUE(app_->openedURLs().empty());
}

}  // namespace
}  // namespace foliankit
