/*
 * Carries the kiosk through launch, activation, resignation and background, and passes taps on the
 * status bar to Folian. Launch must come before activation, since it installs the root view
 * controller and the touch handler. Leaving goes through willResignActive, which saves state, then
 * didEnterBackground, which ends the process. The window, the settings and the saved brightness
 * live in the delegate, which these steps share.
 */
#include "Vitrine/Shell/ApplicationShell.hpp"

#include <thread>

#include "FolianKit/FolianCommands.hpp"
#include "Kerrow/DeviceInfo.hpp"
#include "Orbis/Bundle.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/UI/Application.hpp"
#include "Orbis/UI/ApplicationNotifications.hpp"
#include "Orbis/UI/Screen.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Shell/Services.hpp"
#include "Vitrine/VitrineContainer/DemoContainerViewController.hpp"
#include "VitrineCore/EnvironmentList.hpp"
#include "VitrineCore/ManagedDevice.hpp"
#include "VitrineCore/MockedExhibd.hpp"

namespace vitrine {

using foliankit::Folian;

// Held by reference, so the delegate must outlive the shell.
ApplicationShell::ApplicationShell(AppDelegate& delegate) : delegate_(delegate) {}

// A missing value reads "N/A": version 2.1 without a build gives "Vitrine, Version: 2.1, Build:
// N/A".
std::string ApplicationShell::versionLine() {
    const auto bundle = orbis::Bundle::main();
    return "Vitrine, Version: " + bundle.shortVersion().value_or("N/A") +
           ", Build: " + bundle.buildVersion().value_or("N/A");
}

bool ApplicationShell::didFinishLaunching() {
    logger().info(versionLine());
    vitrinecore::setBundleEnvironment();
    orbis::ui::Application::shared().setIdleTimerDisabled(true);
    auto daemon = vitrinecore::ManagedDevice::exhibd();
    // A null daemon counts as not enrolled, so the status is written either way.
    const bool enrolled = daemon && daemon->isEnrolled();
    updateEnrollmentStatus(orbis::UserDefaults::standard(), enrolled);
    auto& window = delegate_.idleTrackingWindow();
    window->setRootViewController(DemoContainerViewController::make());
    window->makeKeyAndVisible();
    // The handler captures a bare `this`: the shell must live as long as touches can arrive.
    orbis::ui::Application::shared().setTouchesBeganHandler(
        [this](const orbis::ui::TouchSet& touches, const orbis::ui::Event& event) { touchesBegan(touches, event); });
    return true;
}

// Tells Folian of a tap only when it is installed, the container shows it and the first touch lies
// in the status bar.
void ApplicationShell::touchesBegan(const orbis::ui::TouchSet&, const orbis::ui::Event& event) {
    if (!Folian::isInstalled()) return;
    auto container = rootContainer();
    if (!container || container->state() != DemoContainerViewController::State::folian) return;
    // Keeps front() below from reading an empty collection.
    if (event.allTouches().empty()) return;
    const auto& window = delegate_.idleTrackingWindow();
    const orbis::ui::Point location = event.allTouches().front()->location(window.get());
    if (!orbis::ui::Application::shared().statusBarFrame().contains(location)) return;
    std::shared_ptr<Folian::StateNotification> notification;
    // Creating the notification can throw, while a failed send arrives later in the result; both
    // are only logged.
    try {
        notification = Folian::StateNotification::create(Folian::State::didTapStatusBar);
    } catch (const std::exception& error) {
        logger().error(error, "Error creating statusbar event for Folian.");
        return;
    }
    notification->send([](const foliankit::Result<foliankit::StateNotificationResponse>& result) {
        if (result.isFailure()) logger().error(*result.error(), "Error sending statusbar event to Folian.");
    });
}

// Null when no root is set or it is of another class.
std::shared_ptr<DemoContainerViewController> ApplicationShell::rootContainer() const {
    return std::dynamic_pointer_cast<DemoContainerViewController>(delegate_.idleTrackingWindow()->rootViewController());
}

void ApplicationShell::didBecomeActive() {
    const auto& brightness = delegate_.settings().brightnessSettings();
    if (brightness && brightness->brightnessPercentage) {
        // Saved before the change below, or the restore would bring back the configured level. A
        // percentage of 40 sets 0.4.
        delegate_.setSavedScreenBrightness(delegate_.screenBrightness());
        delegate_.setScreenBrightness(*brightness->brightnessPercentage / 100.0);
    }
    LinkprobeScheduling::shared().performLinkprobeRequest(false);
}

void ApplicationShell::willResignActive() {
    // Outside the try, so a failed save cannot keep the brightness from being restored.
    delegate_.restoreScreenBrightness();
    // No launch snapshot is kept on this platform.
    try {
        vitrinecore::MockedExhibd::shared()->saveToUserDefaults();
        kerrow::DeviceInfo::mockedDevice().saveToUserDefaults();
    } catch (const std::exception& error) {
        logger().error(error, "Failed to persist debug settings");
    }
}

void ApplicationShell::didEnterBackground() {
    // Both the termination signal and the suspend handler lead here; the flag is never cleared, so
    // the exit is requested once.
    if (enteredBackground_) return;
    enteredBackground_ = true;
    orbis::NotificationCenter::defaultCenter().post(orbis::ui::applicationDidEnterBackgroundNotification);
    delegate_.restoreScreenBrightness();
    // The cancel may answer on any queue; the process ends on the main one.
    LinkprobeScheduling::shared().cancelTestsInBackground(
        [] { orbis::DispatchQueue::main().async([] { ProcessControl::shared().exit(0); }); });
}

// Only judges the URL and opens nothing; the answer goes back to the instance that sent it.
bool ApplicationShell::openURL(const orbis::URL& url) {
    const auto& scheme = url.scheme();
    if (!scheme || *scheme != AppDelegate::vitrineScheme) return false;
    const auto components = url.pathComponents();
    return components.size() == 1 && components.front() == "settings";
}

}  // namespace vitrine
