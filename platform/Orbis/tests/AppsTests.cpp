/*
 * Exercises the services that connect an app to other apps and the system: opening URLs, finding
 * extensions, posting notifications, routing incoming URLs and loading shared items. The first
 * tests ask the shared instances as they stand and expect refusals, then swap in a replacement
 * launcher and put the default back. Results that arrive later are awaited by spinning the main
 * run loop, with a mutex or atomic guarding what the completion writes where it may run elsewhere.
 * The router and extension tests append to a list of strings, so the order of calls is checked as
 * well as their occurrence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "Orbis/Apps/AppExtensionHost.hpp"
#include "Orbis/Apps/AppLauncher.hpp"
#include "Orbis/Apps/ItemProvider.hpp"
#include "Orbis/Apps/OpenURLRouter.hpp"
#include "Orbis/Apps/UserNotificationCenter.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"

using namespace std::chrono_literals;
using namespace orbis::apps;

namespace {

// The parse result is dereferenced without a check, so the text passed here must be a URL that
// parses.
orbis::URL url(std::string_view text) {
    return *orbis::URL::parse(text);
}

// Gives up after five seconds. Callers wrap it in ASSERT_TRUE, so a completion that never arrives
// ends the test rather than hanging it.
bool spinUntil(const std::function<bool()>& condition) {
    return orbis::RunLoop::main().spinUntil(condition, 5s);
}

TEST(AppsDefaultsTest, ThisSystemHasNoOtherApplicationsExtensionsOrNotifications) {
    auto launcher = AppLauncher::shared();
    EXPECT_FALSE(launcher->canOpenURL(url("folian://")));
    EXPECT_FALSE(launcher->canOpenURL(url("https://example.com/")));
    std::optional<bool> opened;
    bool onMain = false;
    launcher->open(url("folian://?jwt=x"), [&](bool result) {
        opened = result;
        onMain = orbis::DispatchQueue::isMainThread();
    });
    // This asks whether the optional is still empty, not whether the answer was no. The answer
    // itself is checked after the wait.
    EXPECT_FALSE(opened) << "the completion never runs inline";
    ASSERT_TRUE(spinUntil([&] { return opened.has_value(); }));
    EXPECT_FALSE(*opened);
    EXPECT_TRUE(onMain);

    // The lookup reports a missing extension by throwing, so reaching the line after it is the
    // failure.
    try {
        AppExtensionHost::shared()->extension("com.example.extension");
        ADD_FAILURE() << "an extension was found";
    } catch (const orbis::Error& error) {
        EXPECT_EQ(error.domain(), AppExtensionHost::kErrorDomain);
        EXPECT_EQ(error.code(), AppExtensionHost::kNotInstalledError);
        EXPECT_EQ(error.localizedDescription(),
                  "No app extension with the identifier \"com.example.extension\" is installed.");
    }

    std::mutex mutex;
    std::optional<orbis::Error> failure;
    std::atomic<bool> added{false};
    UserNotificationCenter::current()->add({"Ident", {"title", "body"}}, [&](const std::optional<orbis::Error>& error) {
        std::lock_guard lock(mutex);
        failure = error;
        // Set last: once the wait sees the flag, the error has already been stored and can be read
        // below without taking the lock.
        added = true;
    });
    ASSERT_TRUE(spinUntil([&] { return added.load(); }));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), UserNotificationCenter::kUnavailableError);
}

TEST(AppsDefaultsTest, SharedInstancesCanBeReplacedAndRestored) {
    // A launcher that accepts whatever it is asked, the opposite of the default, so one query is
    // enough to tell which of the two is installed.
    struct EveryScheme final : AppLauncher {
        bool canOpenURL(const orbis::URL&) const override { return true; }
        void open(const orbis::URL&, OpenCompletion completion) override { completion(true); }
    };
    auto stand = std::make_shared<EveryScheme>();
    AppLauncher::setShared(stand);
    EXPECT_EQ(AppLauncher::shared(), stand);
    EXPECT_TRUE(AppLauncher::shared()->canOpenURL(url("folian://")));
    // Null brings the default launcher back, which the refusal below proves. It also keeps the
    // replacement from leaking into later tests.
    AppLauncher::setShared(nullptr);
    EXPECT_FALSE(AppLauncher::shared()->canOpenURL(url("folian://")));
}

// Interceptors run newest first and the application handler last. Each one decides whether to call
// next, and the value it returns becomes the result of open.
TEST(OpenURLRouterTest, InterceptorsSeeURLsFirstAndMayPassThemOn) {
    OpenURLRouter router;
    OpenURLOptions fromCatalog{"com.example.catalog"};
    EXPECT_FALSE(router.open(url("vitrine://settings"), fromCatalog)) << "no handler refuses";

    std::vector<std::string> calls;
    router.setApplicationHandler([&](const orbis::URL& u, const OpenURLOptions& options) {
        calls.push_back("application " + u.absoluteString() + " from " + options.sourceApplication.value_or("?"));
        // Accepts just the settings host, so the router's result shows whether this handler's
        // answer came back through the interceptors unchanged.
        return u.host() == "settings";
    });
    // The returned token is kept because removal needs it. The second interceptor's token is
    // dropped, yet it stays registered to the end of the test.
    auto first =
        router.addInterceptor([&](const orbis::URL& u, const OpenURLOptions& o, const OpenURLRouter::Handler& next) {
            calls.push_back("first");
            return next(u, o);
        });
    router.addInterceptor([&](const orbis::URL& u, const OpenURLOptions& o, const OpenURLRouter::Handler& next) {
        calls.push_back("second");
        // query() is optional, so a URL without a query compares unequal here and is passed on.
        // Returning true without calling next ends the chain.
        if (u.query() == std::optional<std::string>("take")) return true;
        return next(u, o);
    });

    EXPECT_TRUE(router.open(url("vitrine://settings"), fromCatalog));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"second", "first", "application vitrine://settings from com.example.catalog"}));

    calls.clear();
    // The second interceptor takes this URL, so neither the first nor the application handler
    // hears of it.
    EXPECT_TRUE(router.open(url("vitrine://?take"), {}));
    EXPECT_EQ(calls, std::vector<std::string>{"second"});

    calls.clear();
    router.removeInterceptor(first);
    // With the first interceptor gone the second calls the application handler directly. The host
    // is not settings, so the result is false, and the empty options show up as "?".
    EXPECT_FALSE(router.open(url("vitrine://other"), {}));
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "application vitrine://other from ?"}));
}

TEST(ItemProviderTest, LoadsTheRepresentationOfTheRequestedTypeLater) {
    ItemProvider provider(std::string("token"), typeIdentifier::plainText);
    EXPECT_EQ(provider.registeredTypeIdentifiers(), std::vector<std::string>{"public.plain-text"});
    EXPECT_TRUE(provider.hasItemConformingTo(typeIdentifier::plainText));
    // Plain text is not offered as the general data type, which is why the second load below has
    // to fail.
    EXPECT_FALSE(provider.hasItemConformingTo(typeIdentifier::data));

    std::mutex mutex;
    std::vector<std::pair<std::optional<ProvidedItem>, std::optional<orbis::Error>>> loads;
    auto record = [&](const std::optional<ProvidedItem>& item, const std::optional<orbis::Error>& error) {
        std::lock_guard lock(mutex);
        loads.emplace_back(item, error);
    };
    provider.loadItem(typeIdentifier::plainText, record);
    provider.loadItem(typeIdentifier::data, record);
    // The lock is taken inside the condition and released between checks, so that record can get
    // in to append its result.
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(mutex);
        return loads.size() == 2;
    }));
    std::lock_guard lock(mutex);
    for (const auto& [item, error] : loads) {
        // The two loads are told apart by whether an item came, so the test does not depend on
        // which finishes first.
        if (item) {
            EXPECT_EQ(std::get<std::string>(*item), "token");
            EXPECT_FALSE(error);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), ItemProvider::kErrorDomain);
            EXPECT_EQ(error->code(), ItemProvider::kUnavailableCoercionError);
        }
    }
}

TEST(AppExtensionTest, InstalledHandlersHearTheRequestsOutcome) {
    struct Extension final : AppExtension {
        Extension() : AppExtension("com.example.extension") {}
        std::optional<std::string> version() const override { return "2.0"; }
        // Plays a whole request at once: the connection, then all three outcomes for the same
        // identifier. A single call therefore shows which handlers are installed and in what order
        // they are heard.
        void instantiateViewController(std::vector<ExtensionItem>, ConnectionHandler connection) override {
            connection("r1", nullptr, std::nullopt);
            completeRequest("r1", std::vector<ExtensionItem>(1));
            interruptRequest("r1");
            cancelRequest("r1", orbis::Error("D", 1, "gone"));
        }
    } extension;
    EXPECT_EQ(extension.identifier(), "com.example.extension");

    std::vector<std::string> events;
    extension.instantiateViewController(
        {}, [&](const std::string&, const auto&, const auto&) { events.push_back("connection"); });
    EXPECT_EQ(events, std::vector<std::string>{"connection"}) << "no handlers installed: nothing else";

    extension.setRequestCompletionHandler([&](const std::string& id, const auto& items) {
        // items may be absent, which is counted as 0. The request above completes with one item,
        // hence "completed r1 1".
        events.push_back("completed " + id + " " + std::to_string(items ? items->size() : 0));
    });
    extension.setRequestInterruptionHandler([&](const std::string& id) { events.push_back("interrupted " + id); });
    extension.setRequestCancellationHandler([&](const std::string&, const std::optional<orbis::Error>& error) {
        events.push_back("cancelled " + (error ? error->localizedDescription() : ""));
    });
    events.clear();
    extension.instantiateViewController(
        {}, [&](const std::string&, const auto&, const auto&) { events.push_back("connection"); });
    EXPECT_EQ(events, (std::vector<std::string>{"connection", "completed r1 1", "interrupted r1", "cancelled gone"}));
}

TEST(NotificationRequestTest, MadeFromAPushPayload) {
    using bedrock::Dictionary;
    struct Case {
        const char* name;
        Dictionary payload;
        // Empty when the payload must not produce a request at all.
        std::optional<NotificationContent> content;
    };
    // The texts are read from "alert" inside "aps". A plain string there becomes the body with an
    // empty title. Empty texts still make a request, but an empty alert dictionary or a title that
    // is not text does not.
    const std::vector<Case> cases = {
        {"title and body", Dictionary{{"aps", Dictionary{{"alert", Dictionary{{"title", "T"}, {"body", "B"}}}}}},
         NotificationContent{"T", "B"}},
        {"empty texts", Dictionary{{"aps", Dictionary{{"alert", Dictionary{{"title", ""}, {"body", ""}}}}}},
         NotificationContent{"", ""}},
        {"alert text", Dictionary{{"aps", Dictionary{{"alert", "B"}}}}, NotificationContent{"", "B"}},
        {"no aps", Dictionary{{"alert", "B"}}, std::nullopt},
        {"no alert", Dictionary{{"aps", Dictionary{{"badge", 1}}}}, std::nullopt},
        {"empty alert", Dictionary{{"aps", Dictionary{{"alert", Dictionary{}}}}}, std::nullopt},
        {"title not text", Dictionary{{"aps", Dictionary{{"alert", Dictionary{{"title", 1}}}}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto request = NotificationRequest::fromPushPayload("Ident", c.payload);
        EXPECT_EQ(request.has_value(), c.content.has_value()) << c.name;
        // Both sides are tested so that a mismatch is reported by the check above and neither
        // empty optional is dereferenced.
        if (request && c.content) {
            EXPECT_EQ(request->identifier, "Ident");
            EXPECT_EQ(request->content, *c.content) << c.name;
        }
    }
}

}  // namespace
