// Submitting a stored result through the entry object: the alerts a user
// sees, in order, and what the log keeps of a failure.

#include <gtest/gtest.h>

#include "BedrockValue/JSONDecoder.hpp"
#include "Chronicle/Logger.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Kerrow/Environment.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/LinkprobeService.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "LinkprobeKit/ServiceRequests.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Orbis/UI/ViewController.hpp"
#include "SignatureCheckingServer.hpp"
#include "SubmissionTestSupport.hpp"

namespace {

using namespace linkprobekit;
using orbis::ui::TestDriver;

// Used by both the environment and the checking server, so signatures match. The log tests also
// search for it, and its length makes a chance match in other text practically impossible.
const std::string key = [] {
    std::string text;
    for (int i = 0; i < 66; ++i) text += (i % 3 == 0) ? 'b' : "0123456789abcdef"[i % 16];
    return text;
}();

// Matches this module's entries by the start of their text. The log is shared by the whole process
// and keeps entries of earlier tests, so callers take a count beforehand and expect it to grow by
// one.
std::vector<chronicle::LogEntry> entriesWith(const std::string& text) {
    return chronicle::Logger::entries([&](const chronicle::LogEntry& entry) {
        return entry.module == "com.kelda.vzr.linkprobekit" && entry.text.starts_with(text);
    });
}

class SubmissionServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server is started before its base URL goes into the environment, and the screen is
        // shown last, so that it can present alerts when a test submits.
        server.server().start();
        kerrow::Environment::setCurrent(
            std::make_shared<const kerrow::Environment>("Test", *orbis::URL::parse(server.baseURL()), key));
        run = store.newSourceTestResult();
        linkprobekit::testing::fillFullRun(*run);
        driver.show(screen);
    }
    void TearDown() override { kerrow::Environment::setCurrent(nullptr); }

    // The titles of the alerts shown over the screen, in order, until the
    // outcome alert appears.
    std::vector<std::string> submitAndWatch() {
        std::vector<std::string> titles;
        // Notes the current alert's title unless it equals the last one noted, so polling the same
        // alert repeatedly adds nothing.
        auto note = [&] {
            if (auto* alert = driver.presentedAlert(); alert && alert->title())
                if (titles.empty() || titles.back() != *alert->title()) titles.push_back(*alert->title());
        };
        LinkprobeKit::shared().submitResult(run, screen);
        // A first look before the wait starts, so the progress alert is noted even when the server
        // answers quickly.
        note();
        driver.waitUntil(
            [&] {
                // Finishing the animations on every pass lets one alert make way for the next,
                // which is then noted.
                driver.finishAnimations();
                note();
                // Two titles mean progress and outcome. After ten seconds without a second one the
                // shorter list is returned, and the caller's comparison fails.
                return titles.size() >= 2;
            },
            orbis::Seconds(10));
        return titles;
    }

    // Expected texts are looked up by key, so the tests do not depend on the wording or the
    // language.
    static std::string L(const char* key) { return LinkprobeKit::localizedString(key); }

    linkprobekit::testing::HostSettings host;
    vitrine::testing::TemporaryDirectory dir;
    // Declared after its directory and before the run, so the run is let go first, then the store,
    // then the folder.
    ResultsStorageManager store{dir / "ResultsModel.sqlite"};
    std::shared_ptr<NetworkTestResult> run;
    vitrine::testing::SignatureCheckingServer server{key};
    TestDriver driver;
    std::shared_ptr<orbis::ui::ViewController> screen = std::make_shared<orbis::ui::ViewController>();
};

TEST_F(SubmissionServiceTest, ASuccessShowsProgressThenSuccess) {
    server.server().script(201);
    const std::size_t before = entriesWith("Test results submitted successfully!").size();
    EXPECT_EQ(submitAndWatch(), (std::vector<std::string>{L("SubmittingResultsTitle"), L("SubmitSuccessfulTitle")}));
    orbis::ui::AlertController* alert = driver.presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), L("SubmitSuccessfulBody"));
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "Ok");
    driver.tapAlertAction("Ok");
    driver.finishAnimations();
    // The dismissal may need more than one pass of the main queue, so it is polled for instead of
    // being checked once after the tap.
    EXPECT_TRUE(driver.waitUntil([&] {
        driver.finishAnimations();
        return driver.presentedAlert() == nullptr;
    }));
    EXPECT_EQ(entriesWith("Test results submitted successfully!").size(), before + 1);

    // Exactly one request with a valid signature: nothing is sent twice. A run submitted from the
    // screen has no token, so the member must be missing from the body.
    ASSERT_EQ(server.server().arrived().size(), 1u);
    EXPECT_EQ(server.verified(), std::vector<bool>{true});
    EXPECT_FALSE(bedrock::JSONDecoder::parse(server.server().arrived()[0].body).get("token"));
}

TEST_F(SubmissionServiceTest, AFailureShowsTheFailureAlertAndLogsTwiceWithoutTheKey) {
    // The counts are taken before submitting, because the log may already hold the same messages
    // from other tests.
    server.server().script(500, "{}");
    const std::size_t serviceBefore = entriesWith("Submit test result failed.").size();
    const std::size_t entryBefore = entriesWith("Error submitting test results").size();
    EXPECT_EQ(submitAndWatch(), (std::vector<std::string>{L("SubmittingResultsTitle"), L("SubmitFailedTitle")}));
    EXPECT_EQ(driver.presentedAlert()->message(), L("SubmitFailedBody"));

    // One failure leaves two entries, one from the service with the request, response and results,
    // and one from the entry object with the run's results.
    auto service = entriesWith("Submit test result failed.");
    ASSERT_EQ(service.size(), serviceBefore + 1);
    const bedrock::Dictionary& info = *service.back().userInfo;
    EXPECT_EQ(info.keys(), (std::vector<std::string>{"request", "response", "results"}));
    const std::string request = *info.find("request")->asText();
    EXPECT_NE(request.find("/views/linkprobe/api/v1/message"), std::string::npos);
    // The description shows that the request was signed, since the digest header is named in it,
    // yet the key itself must not appear in the text.
    EXPECT_NE(request.find("X-Quillon-HMAC-Digest"), std::string::npos);
    EXPECT_EQ(request.find(key), std::string::npos);
    auto entry = entriesWith("Error submitting test results");
    ASSERT_EQ(entry.size(), entryBefore + 1);
    EXPECT_TRUE(entry.back().userInfo->find("networkTestResults"));
}

TEST_F(SubmissionServiceTest, TheServiceReportsOnceOnTheMainQueue) {
    // Success follows from the status alone: 200 serves as well as 201, and a body that is not
    // JSON does no harm.
    server.server().script(200, "anything");
    std::vector<bool> outcomes;
    LinkprobeService::shared().submitTestResult(run, [&](LinkprobeService::Result<bool> result) {
        EXPECT_TRUE(orbis::DispatchQueue::isMainThread());
        // The body is looked at only after a success, because && stops at the first false.
        outcomes.push_back(result.isSuccess() && *result.body());
    });
    EXPECT_TRUE(driver.waitUntil([&] { return !outcomes.empty(); }, orbis::Seconds(10)));
    // Keeps the main queue going a little longer after the first report, so that a second call of
    // the handler would show up as an extra element.
    driver.advance(orbis::Seconds(0.05));
    EXPECT_EQ(outcomes, std::vector<bool>{true});
}

TEST(SubmissionRequestLog, TokensAreShortenedInRequestDescriptions) {
    // At most four leading characters are kept, followed by the full length, so a two-character
    // token appears whole.
    EXPECT_EQ(redactedToken("abcdefghij"), "abcd... (10 characters)");
    EXPECT_EQ(redactedToken("ab"), "ab... (2 characters)");
    CancelLinkprobeRequest cancel("secret-run-token-123");
    // An environment with the key is current while the description is made, so the later search
    // for the key has something to catch. It is cleared straight afterwards to leave nothing for
    // other tests.
    kerrow::Environment::setCurrent(
        std::make_shared<const kerrow::Environment>("Test", *orbis::URL::parse("https://127.0.0.1:1"), key));
    const std::string shown = fetchwell::debugDescription(cancel);
    kerrow::Environment::setCurrent(nullptr);
    EXPECT_EQ(shown.find("secret-run-token-123"), std::string::npos);
    // The token has 20 characters, so "secr" and the length are all that shows.
    EXPECT_NE(shown.find("secr... (20 characters)"), std::string::npos);
    EXPECT_EQ(shown.find(key), std::string::npos);
    // Shortening applies to the description only; the body still holds the full token that has to
    // be sent.
    EXPECT_EQ(cancel.body.token, "secret-run-token-123");
}

TEST(LinkprobeKitEntry, StartsWithTheDefaultsAndUnwindsToTheOriginInOneStep) {
    // The object is shared by the process, so these defaults hold only if no test that ran earlier
    // has changed them.
    LinkprobeKit& kit = LinkprobeKit::shared();
    EXPECT_FALSE(kit.delegate);
    EXPECT_FALSE(kit.storeID);
    EXPECT_TRUE(kit.shouldGeotagLocation && kit.askUserForStoreDetails && kit.allowResultSharing);
    kit.unwindToOriginView();  // nothing presented yet: nothing happens

    TestDriver driver;
    auto origin = std::make_shared<orbis::ui::ViewController>();
    auto navigation = std::make_shared<orbis::ui::NavigationController>(origin);
    driver.show(navigation);
    kit.originNavController = navigation;
    kit.originViewController = origin;
    // With two more screens the stack is three deep. A single call must bring it back to one, not
    // just pop the top screen.
    navigation->pushViewController(std::make_shared<orbis::ui::ViewController>(), false);
    navigation->pushViewController(std::make_shared<orbis::ui::ViewController>(), false);
    kit.unwindToOriginView();
    driver.finishAnimations();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(kit.originViewController, origin);
    // Unwinding leaves the origin set, so it is cleared by hand before the shared object is used
    // by another test.
    kit.originNavController = nullptr;
    kit.originViewController = nullptr;
}

}  // namespace
