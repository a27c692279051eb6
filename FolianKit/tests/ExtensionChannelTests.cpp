/*
 * Drives the extension commands against CatalogAppDouble and checks what their callers receive:
 * answers, failure messages, a single delivery, and the command's release. Each test starts with
 * the test configuration and a newly installed double. The send() helper starts a command, gives
 * up its reference and spins until a result arrives; failureOf() builds on it and also waits for
 * the command to be freed. Results are collected behind a mutex, because callbacks may run on a
 * thread other than the test's.
 */
#include <gtest/gtest.h>

#include <limits>
#include <mutex>

#include "CatalogAppDouble.hpp"
#include "FolianKit/ExtensionError.hpp"
#include "FolianKit/FolianAppExtension.hpp"
#include "FolianKit/FolianCommands.hpp"
#include "FolianKit/FolianError.hpp"
#include "FolianTestSupport.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace foliankit {
namespace {

using namespace foliankit::testing;

// Every result a send delivered, and whether it came on the main thread.
template <class Response>
class Deliveries {
public:
    // Must run on the delivering thread, since that is the thread isMainThread() looks at. Both
    // vectors grow under one lock, so equal indexes describe the same delivery.
    void add(const Result<Response>& result) {
        std::lock_guard lock(mutex_);
        results_.push_back(result);
        onMain_.push_back(orbis::DispatchQueue::isMainThread());
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return results_.size();
    }
    // Needs at least one delivery, because front() on an empty vector is undefined; wait for
    // count() to rise first. The same holds for firstOnMain().
    Result<Response> first() const {
        std::lock_guard lock(mutex_);
        return results_.front();
    }
    bool firstOnMain() const {
        std::lock_guard lock(mutex_);
        return onMain_.front();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Result<Response>> results_;
    std::vector<bool> onMain_;
};

// Runs the main queue until everything posted to it so far has run.
void drainMainQueue() {
    bool drained = false;
    // This marker is queued behind the blocks already waiting, so once it has run they have too.
    // Tests use that to show that no second delivery was pending.
    orbis::DispatchQueue::main().async([&] { drained = true; });
    ASSERT_TRUE(spinUntil([&] { return drained; }));
}

// Prefers the bridge error's own message() and falls back to the general text for other error
// types.
std::string messageOf(const bedrock::ErrorRef& error) {
    auto* bridge = error.as<FolianKitError>();
    return bridge ? bridge->message() : error.message();
}

class ExtensionChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        installTestConfiguration();
        app_ = CatalogAppDouble::install();
    }
    // A test may have uninstalled the double already; clearing the shared slots again changes
    // nothing.
    void TearDown() override { CatalogAppDouble::uninstall(); }

    // Sends, lets go of the command, and waits for the first result.
    template <class Command>
    std::shared_ptr<Deliveries<typename Command::Response>> send(std::shared_ptr<Command> command) {
        // The completion shares ownership of this collector, so a late second result is still
        // counted after send() has returned.
        auto deliveries = std::make_shared<Deliveries<typename Command::Response>>();
        command->send([deliveries](const auto& result) { deliveries->add(result); });
        // If the caller passed its last reference, only the command's own hold keeps it alive from
        // here until the answer.
        command.reset();
        // A timeout marks the test as failed but does not stop it, so the returned collector can
        // be empty.
        EXPECT_TRUE(spinUntil([&] { return deliveries->count() > 0; }));
        return deliveries;
    }

    template <class Command>
    std::string failureOf(std::shared_ptr<Command> command) {
        // Taken before the move; it expires once nothing holds the command any more.
        std::weak_ptr<Command> weak = command;
        auto deliveries = send(std::move(command));
        // The result may arrive slightly before the command lets go of itself, so this waits
        // instead of checking once.
        EXPECT_TRUE(spinUntil([&] { return weak.expired(); })) << "the command was not released";
        // first() needs an entry, so a timeout returns this placeholder text.
        if (deliveries->count() == 0) return "nothing";
        EXPECT_TRUE(deliveries->first().isFailure());
        return messageOf(deliveries->first().error());
    }

    std::shared_ptr<CatalogAppDouble> app_;
};

// Sends five commands, waiting for each result, and then opens the app screen as the sixth
// request, so the order in which the double records them is fixed.
TEST_F(ExtensionChannelTest, EachCommandRoundTripsThroughTheCatalogApp) {
    // Differs from the double's default, companion, so the value checked below must have travelled
    // in the answer.
    app_->transition = LaunchTransition::crossFadeTimerNotification;

    auto reset = send(Folian::AppReset::create());
    ASSERT_TRUE(reset->first().isSuccess());
    auto pricing = send(Folian::AppPricingReloadReset::create());
    ASSERT_TRUE(pricing->first().isSuccess());
    auto transition = send(Folian::FetchTransition::create());
    ASSERT_TRUE(transition->first().isSuccess());
    EXPECT_EQ(transition->first().body()->transition, LaunchTransition::crossFadeTimerNotification);
    auto timer = send(Folian::InteractionTimer::create(120));
    ASSERT_TRUE(timer->first().isSuccess());
    auto state = send(Folian::StateNotification::create(Folian::State::didTapStatusBar));
    ASSERT_TRUE(state->first().isSuccess());
    for (bool onMain : {reset->firstOnMain(), pricing->firstOnMain(), transition->firstOnMain(), timer->firstOnMain(),
                        state->firstOnMain()})
        EXPECT_TRUE(onMain);

    // The app pair: the catalog's screen, and its answer when it finishes.
    auto screen = Folian::AppExtension::create();
    // Guards finished and vended, which the callbacks write and the spin loop reads.
    std::mutex mutex;
    std::optional<AppExtensionResponse> finished;
    std::shared_ptr<orbis::ui::ViewController> vended;
    // Set before vending starts, because the double sends its answer right after handing over the
    // view controller.
    screen->setOnCompletion([&](const AppExtensionResponse& response) {
        std::lock_guard lock(mutex);
        finished = response;
    });
    screen->vendViewController([&](const auto& result) {
        std::lock_guard lock(mutex);
        if (result.isSuccess()) vended = *result.body();
    });
    // Waits for both callbacks without assuming which of them comes first.
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(mutex);
        return finished.has_value() && vended != nullptr;
    }));
    EXPECT_EQ(finished->destination, AppExitDestination::quit);

    // What the catalog app read from the envelopes.
    std::vector<std::string> expectedTypes = {"AppResetRequest", "AppPricingReloadRequest",  "TransitionRequest",
                                              "TimerRequest",    "StateNotificationRequest", "AppRequest"};
    EXPECT_EQ(app_->envelopeTypes(), expectedTypes);
    std::vector<AnyExtensionRequest> requests = app_->requests();
    // Stops the test on a wrong count, since the lines below index up to 5.
    ASSERT_EQ(requests.size(), 6u);
    for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].requestType().rawValue(), expectedTypes[i]);
    // Counting from 0 in sending order, index 3 is the timer and index 4 the state notification.
    // The null checks come first because the next line dereferences the result.
    ASSERT_NE(requests[3].as<UserInteractionTimerExtensionRequest>(), nullptr);
    EXPECT_EQ(requests[3].as<UserInteractionTimerExtensionRequest>()->timerInterval, 120.0);
    ASSERT_NE(requests[4].as<StateNotificationRequest>(), nullptr);
    EXPECT_EQ(requests[4].as<StateNotificationRequest>()->state, Folian::State::didTapStatusBar);
}

// Sends the same command under each failing behaviour. answer is left out because it succeeds, and
// silent because it would deliver no result to wait for.
TEST_F(ExtensionChannelTest, FailuresOfTheRequestReachTheCompletionAndReleaseTheCommand) {
    struct Case {
        ExtensionBehaviour behaviour;
        const char* message;
    };
    // noViewController passes neither a controller nor an error, hence "Unknown Error"; the
    // cancellation that follows it must not replace that message.
    const std::vector<Case> cases = {
        {ExtensionBehaviour::interrupt, "Extension interrupted by system"},
        {ExtensionBehaviour::cancel, "Extension cancelled with no error."},
        {ExtensionBehaviour::cancelWithError, "Extension cancelled with error: The user closed the catalog."},
        {ExtensionBehaviour::noViewController, "Vistaport didn't return ViewController: Unknown Error"},
        {ExtensionBehaviour::noViewControllerWithError,
         "Vistaport didn't return ViewController: The extension could not start."},
        {ExtensionBehaviour::noItems, "Vistaport didn't return any attachments"},
        {ExtensionBehaviour::noAttachments, "Vistaport didn't return any attachments"},
        {ExtensionBehaviour::dataAttachment,
         "Unknown error trying to load attachments. Neither an Error nor an Attachment was provided by Vistaport"},
        {ExtensionBehaviour::unloadableAttachment,
         "Failure loading attachments from Vistaport with error: Could not coerce an item to type "
         "\"public.plain-text\"."},
        {ExtensionBehaviour::forgedAnswer,
         "Response decoding failure with error: Couldn't decode token - The token's signature does not verify."},
    };
    for (const Case& c : cases) {
        app_->extensionBehaviour = c.behaviour;
        EXPECT_EQ(failureOf(Folian::FetchTransition::create()), c.message);
    }
}

TEST_F(ExtensionChannelTest, ARequestOutWhenTheCatalogAppGoesAwayFailsAndIsReleased) {
    auto command = Folian::StateNotification::create(Folian::State::didShow);
    // The command is created first, because creation needs the installed app. Clearing the shared
    // slots and then app_ drops the double, while the command keeps its extension handle, whose
    // weak reference now finds nothing.
    CatalogAppDouble::uninstall();
    app_.reset();
    EXPECT_EQ(failureOf(std::move(command)), "Vistaport didn't return ViewController: The catalog app is gone.");
}

TEST_F(ExtensionChannelTest, ARequestThatCannotBeSignedIsNeverSent) {
    // JSON has no form for infinity, so encoding fails before there is a token to send.
    auto command = Folian::InteractionTimer::create(std::numeric_limits<double>::infinity());
    std::weak_ptr<Folian::InteractionTimer> weak = command;
    auto deliveries = std::make_shared<Deliveries<UserInteractionTimerExtensionResponse>>();
    command->send([deliveries](const auto& result) { deliveries->add(result); });

    ASSERT_EQ(deliveries->count(), 1u) << "the failure arrives before send() returns";
    // rfind with position 0 returns 0 only if the text starts with this prefix; the encoder's own
    // wording after it is left open.
    EXPECT_EQ(messageOf(deliveries->first().error())
                  .rfind("Request encoding failure with error: Failure encoding json - ", 0),
              0u);
    // The failed send leaves no hold on the command, so dropping the local reference frees it at
    // once.
    EXPECT_FALSE(command->isAwaitingAnswer());
    command.reset();
    EXPECT_TRUE(weak.expired());
    // Gives a second delivery, had one been queued, the chance to run before the count is checked
    // again.
    drainMainQueue();
    EXPECT_EQ(deliveries->count(), 1u);
    EXPECT_TRUE(app_->requests().empty());
}

TEST_F(ExtensionChannelTest, TheCompletionRunsOnceWhateverTheExtensionReportsLater) {
    auto command = Folian::FetchTransition::create();
    auto deliveries = std::make_shared<Deliveries<TransitionExtensionResponse>>();
    command->send([deliveries](const auto& result) { deliveries->add(result); });
    ASSERT_TRUE(spinUntil([&] { return deliveries->count() > 0; }));
    EXPECT_TRUE(deliveries->first().isSuccess());
    // Waits until the request is over, so the reports below arrive after its end and not during
    // it.
    ASSERT_TRUE(spinUntil([&] { return !command->isAwaitingAnswer(); }));

    // The caller still holds the command, so the platform's late reports reach it.
    app_->interruptLastRequest();
    app_->cancelLastRequest(orbis::Error("OrbisAppExtensionErrorDomain", 3, "late"));
    drainMainQueue();
    EXPECT_EQ(deliveries->count(), 1u);

    // A vend failure followed by a cancellation is one failure too.
    app_->extensionBehaviour = ExtensionBehaviour::noViewController;
    auto failing = send(Folian::StateNotification::create(Folian::State::willShow));
    // Goes on past the first result, so that a second one caused by the cancellation would be
    // counted.
    drainMainQueue();
    EXPECT_EQ(failing->count(), 1u);
}

TEST_F(ExtensionChannelTest, AnObjectKeepsItselfAliveOnlyWhileItsRequestIsOut) {
    // The view controller arrives but no answer follows, so the request stays out until the test
    // interrupts it.
    app_->extensionBehaviour = ExtensionBehaviour::silent;
    auto screen = Folian::AppExtension::create();
    std::weak_ptr<Folian::AppExtension> weak = screen;
    EXPECT_FALSE(screen->isAwaitingAnswer()) << "made but not started";

    std::atomic<bool> vended{false};
    std::mutex mutex;
    std::vector<std::string> failures;
    // The vend callback reports success here, so the later interruption has to show up through
    // this handler.
    screen->setOnFailure([&](const FolianKitError& error) {
        std::lock_guard lock(mutex);
        failures.push_back(error.message());
    });
    screen->vendViewController([&](const auto& result) { vended = result.isSuccess(); });
    ASSERT_TRUE(spinUntil([&] { return vended.load(); }));
    // Drops the last outside reference; the object now lives only through its own hold.
    screen.reset();
    EXPECT_FALSE(weak.expired()) << "released while the catalog is still shown";

    app_->interruptLastRequest();
    // Needs no spinning: the interruption runs on this thread, and the object has let go by the
    // time the call returns.
    EXPECT_TRUE(weak.expired());
    // Locked only after the interruption, whose failure handler takes the same mutex on this
    // thread.
    std::lock_guard lock(mutex);
    EXPECT_EQ(failures, std::vector<std::string>{"Extension interrupted by system"});
}

// Checks the two conditions in turn: first without the app, then with the app but without its
// extension. Each ADD_FAILURE is reached only if create() does not throw.
TEST_F(ExtensionChannelTest, CreationNeedsTheCatalogAppAndItsExtension) {
    app_->installed = false;
    try {
        Folian::FetchTransition::create();
        ADD_FAILURE() << "made without the catalog app";
    } catch (const Folian::Error& error) {
        EXPECT_EQ(error.errorCase(), Folian::Error::notInstalled);
    }
    try {
        Folian::AppExtension::create();
        ADD_FAILURE() << "made without the catalog app";
    } catch (const Folian::Error& error) {
        EXPECT_EQ(error.message(), "notInstalled");
    }
    // The double counts even failed lookups, so 0 proves that the check for the app comes before
    // the search for the extension.
    EXPECT_EQ(app_->lookups(), 0) << "the extension was looked up";

    // The app is back, so the next error can only come from the extension lookup.
    app_->installed = true;
    app_->extensionInstalled = false;
    try {
        Folian::StateNotification::create(Folian::State::didHide);
        ADD_FAILURE() << "made without the extension";
    } catch (const ExtensionError& error) {
        EXPECT_EQ(error.errorCase(), ExtensionError::Case::initError);
        // The text after the prefix is the error the double threw, which shows that the cause is
        // carried into the message.
        EXPECT_EQ(error.message(),
                  "Extension failed init: No app extension with the identifier \"com.kelda.vzr.Folian.extension\" is "
                  "installed.");
    }
}

}  // namespace
}  // namespace foliankit
