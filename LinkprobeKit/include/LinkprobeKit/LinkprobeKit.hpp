#pragma once
// The library's entry object: its resource bundle, its text lookup and the
// two settings the host declares in its Info.plist ("LPKit-AppID",
// "LPKit-BusinessCategory").
//
// The bundle is LinkprobeKit.bundle beside libLinkprobeKit.so, with the
// identifier "com.kelda.vzr.LinkprobeKit": the string table
// (locale/<lang>/LC_MESSAGES/Localizable.mo), the images "Checkmark",
// "Xmark" and "Chevron" (png), "countries.json" and the canned answers.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Orbis/Bundle.hpp"

namespace orbis::ui {
class AlertController;
class NavigationController;
class ViewController;
}  // namespace orbis::ui

namespace linkprobekit {

class NetworkTestResult;

// What the host is told of a manual check (on the main thread).
class LinkprobeKitDelegate {
public:
    virtual ~LinkprobeKitDelegate() = default;
    virtual void linkprobeDidStartTests() = 0;
    virtual void linkprobeDidFinishTests() = 0;
};

class LinkprobeKit {
public:
    static constexpr std::string_view bundleIdentifier = "com.kelda.vzr.LinkprobeKit";
    static constexpr std::string_view manualCheckStoryboardName = "ManualCheck";
    static constexpr std::string_view resultsStoryboardName = "Results";

    static LinkprobeKit& shared();

    // The bundle of the library's code, made on first use; settable (tests).
    static orbis::Bundle bundle();
    static void setBundle(orbis::Bundle bundle);

    // The text of the key in the bundle's default table; the key itself when
    // the table lacks it. The comment is for translators only.
    static std::string localizedString(std::string_view key, std::string_view comment = {});

    // The host's settings, read afresh from the main bundle's Info.plist at
    // every call; none when missing or not a text.
    std::optional<std::string> appID() const;
    std::optional<std::string> businessCategory() const;

    // The host's settings for a check (main thread); read when a screen needs them.
    std::shared_ptr<LinkprobeKitDelegate> delegate;
    std::shared_ptr<orbis::ui::ViewController> originViewController;
    std::shared_ptr<orbis::ui::NavigationController> originNavController;
    bool shouldGeotagLocation = true;
    bool askUserForStoreDetails = true;
    bool allowResultSharing = true;
    std::optional<std::string> storeID;

    // Remembers the navigation controller and its visible screen as the
    // origin, then pushes the first screen of the storyboard "ManualCheck"
    // (the progress screen; anything else ends the process).
    void presentLinkprobe(const std::shared_ptr<orbis::ui::NavigationController>& navigationController);

    // Pops the origin's navigation controller back to the origin screen
    // (animated); nothing before a presentation.
    void unwindToOriginView();

    // Submits through LinkprobeService with an in-progress alert on `presenter`,
    // then the success or failure alert once the first is dismissed.
    void submitResult(const std::shared_ptr<NetworkTestResult>& result,
                      const std::shared_ptr<orbis::ui::ViewController>& presenter);

    LinkprobeKit(const LinkprobeKit&) = delete;
    LinkprobeKit& operator=(const LinkprobeKit&) = delete;

private:
    LinkprobeKit() = default;
    void displayInProgressDialog(const std::shared_ptr<orbis::ui::ViewController>& presenter);
    static void displayOutcomeDialog(const std::shared_ptr<orbis::ui::ViewController>& presenter, bool success);

    std::shared_ptr<orbis::ui::AlertController> inProgressAlert_;
};

// The bundle found by its identifier, looked up once; ends the process when
// no such bundle is loaded (a fault of the build).
const orbis::Bundle& linkprobeKitBundle();

// Fills a format from the string table with exactly one argument. Only the
// first placeholder of the argument's kind is filled ("%d", "%i", "%ld",
// "%lld" or "%1$d" for an integer; "%@", "%s" or "%1$@" for a text); "%%"
// is a percent sign; every other "%" sequence is kept as written.
std::string formatWithInteger(std::string_view format, long long value);
std::string formatWithText(std::string_view format, std::string_view value);

}  // namespace linkprobekit
