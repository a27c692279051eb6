/*
 * Tests how a catalog notification reaches the platform's notification centre and how failures
 * come back to the caller. A recording centre replaces the platform's current one and a double
 * stands in for the catalog app. Showing a notification first asks the centre for a request built
 * from a payload, then adds that request and reports through a completion. The completion may run
 * on another thread, so the recorded lists and the helper's result are guarded by mutexes.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "CatalogAppDouble.hpp"
#include "FolianKit/FolianError.hpp"
#include "FolianKit/FolianNotification.hpp"
#include "FolianTestSupport.hpp"
#include "Orbis/Apps/UserNotificationCenter.hpp"

namespace foliankit {
namespace {

using namespace foliankit::testing;

// The platform's notification centre, recording what it is given.
class RecordingCenter final : public orbis::apps::UserNotificationCenter {
public:
    // The payload is recorded before the refusal check, so a refused request still leaves its
    // payload behind. Otherwise the base class builds the real request.
    std::optional<orbis::apps::NotificationRequest> request(std::string identifier,
                                                            const bedrock::Dictionary& payload) const override {
        std::lock_guard lock(mutex);
        payloads.push_back(payload);
        if (refuseRequests) return std::nullopt;
        return UserNotificationCenter::request(std::move(identifier), payload);
    }
    void add(orbis::apps::NotificationRequest request, AddCompletion completion) override {
        {
            // The inner block releases the lock before the completion is queued.
            std::lock_guard lock(mutex);
            added.push_back(request);
        }
        // The completion runs later on a global queue, so callers must wait for it. addError is
        // read when the block runs, and the captured pointer does not keep the centre alive; the
        // fixture's center_ does that during a test.
        orbis::DispatchQueue::global().async([this, completion] { completion(addError); });
    }

    bool refuseRequests = false;
    std::optional<orbis::Error> addError;
    // Mutable, like payloads, because request is const yet has to lock and record.
    mutable std::mutex mutex;
    mutable std::vector<bedrock::Dictionary> payloads;
    std::vector<orbis::apps::NotificationRequest> added;
};

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = CatalogAppDouble::install();
        center_ = std::make_shared<RecordingCenter>();
        orbis::apps::UserNotificationCenter::setCurrent(center_);
    }
    // Also runs after a fatal assertion, so the replaced centre does not carry over into the next
    // test.
    void TearDown() override {
        orbis::apps::UserNotificationCenter::setCurrent(nullptr);
        CatalogAppDouble::uninstall();
    }

    // Shows a notification and waits for its completion.
    std::optional<NotificationError> show(const Folian::Notification& notification) {
        std::mutex mutex;
        bool done = false;
        std::optional<NotificationError> outcome;
        notification.show([&](const std::optional<NotificationError>& error) {
            // The outcome is stored before done is set, under the same lock the wait takes, so
            // once done is seen the outcome is complete. An empty outcome means success.
            std::lock_guard lock(mutex);
            outcome = error;
            done = true;
        });
        EXPECT_TRUE(spinUntil([&] {
            std::lock_guard lock(mutex);
            return done;
        }));
        return outcome;
    }

    std::shared_ptr<CatalogAppDouble> app_;
    std::shared_ptr<RecordingCenter> center_;
};

TEST_F(NotificationTest, IsPostedUnderTheApplicationsOwnIdentity) {
    // The second pair shows that empty texts are still sent as members and not left out.
    for (auto [title, body] :
         std::vector<std::pair<std::string, std::string>>{{"New prices", "Tap to see them"}, {"", ""}}) {
        EXPECT_EQ(show(Folian::Notification(title, body)), std::nullopt);
        bedrock::Dictionary alert{{"title", title}, {"body", body}};
        // The lists grow with each round, so back() picks the entry of the current one.
        EXPECT_EQ(center_->payloads.back(),
                  (bedrock::Dictionary{{"aps", bedrock::Dictionary{{"alert", std::move(alert)}}}}));
        orbis::apps::NotificationRequest expected{"Ident", {title, body}};
        EXPECT_EQ(center_->added.back(), expected);
    }
    // Nothing names the catalog app: the request is the application's own.
    EXPECT_EQ(bedrock::describe(bedrock::Value(center_->payloads.back())).find("com.kelda.vzr.Folian"),
              std::string::npos);
}

TEST_F(NotificationTest, FailuresOfThePlatform) {
    center_->refuseRequests = true;
    std::optional<NotificationError> refused;
    // Needs no lock or wait: a refused request must complete before show returns, which the fatal
    // check below relies on.
    bool called = false;
    Folian::Notification("t", "b").show([&](const std::optional<NotificationError>& error) {
        refused = error;
        called = true;
    });
    ASSERT_TRUE(called) << "completes on the caller's thread";
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "OrbisNotificationRequest returned nil");
    EXPECT_TRUE(center_->added.empty());

    center_->refuseRequests = false;
    // Now the request is built, but adding it fails. The platform's domain, code 1 and description
    // must all appear in the resulting message.
    center_->addError = orbis::Error("OrbisUserNotificationsErrorDomain", 1, "Notifications are off.");
    auto failed = show(Folian::Notification("t", "b"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errorCase(), NotificationError::Case::failedToOpen);
    EXPECT_EQ(failed->message(),
              "Failed to open notification with error from SPI: Error Domain=OrbisUserNotificationsErrorDomain Code=1 "
              "\"Notifications are off.\"");

    // The system's own centre has no notification service.
    orbis::apps::UserNotificationCenter::setCurrent(nullptr);
    auto unavailable = show(Folian::Notification("t", "b"));
    ASSERT_TRUE(unavailable);
    EXPECT_NE(unavailable->message().find("Notifications are not available on this system."), std::string::npos);
}

TEST_F(NotificationTest, NeedsTheCatalogApp) {
    // The double stays installed and only reports the app as absent. The constructor itself must
    // throw, before anything is shown.
    app_->installed = false;
    try {
        Folian::Notification("t", "b");
        ADD_FAILURE() << "made without the catalog app";
    } catch (const Folian::Error& error) {
        EXPECT_EQ(error.errorCase(), Folian::Error::notInstalled);
    }
}

}  // namespace
}  // namespace foliankit
