#pragma once
// The application delegate's data and the operations other parts call on it:
// the only window, the screensaver settings, the saved screen brightness and
// its restore, the model identifier, single-app mode and a delayed action on
// the main queue; plus the launch flags kept in user defaults. The lifecycle
// handlers belong to the application shell. Main thread only.
//
// appDelegate() answers the running delegate: the one installed with
// AppDelegate::install(), else one made on first use.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FolianKit/LaunchTransition.hpp"
#include "Orbis/Backlight.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/Error.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Vitrine/ContentManagement/ContentUtilities.hpp"
#include "Vitrine/IdleTrackingWindow.hpp"
#include "Vitrine/Models/ScreensaverSettings.hpp"

namespace vitrine {

class AppDelegate {
public:
    static constexpr const char* vitrineScheme = "vitrine";
    using SingleAppModeCompletion = std::function<void(FailableResult<bool>)>;

    // `backlight`: where brightness goes; by default the first backlight
    // device the kernel offers, if any.
    AppDelegate();
    explicit AppDelegate(std::optional<orbis::Backlight> backlight);

    static void install(std::shared_ptr<AppDelegate> delegate);

    const std::shared_ptr<IdleTrackingWindow>& idleTrackingWindow() const { return idleTrackingWindow_; }
    // The platform's window property: the idle-tracking window; setting it
    // changes nothing.
    std::shared_ptr<orbis::ui::Window> window() const { return idleTrackingWindow_; }
    void setWindow(const std::shared_ptr<orbis::ui::Window>&) {}

    const ScreensaverSettings& settings() const { return settings_; }
    void setSettings(ScreensaverSettings settings) { settings_ = std::move(settings); }
    const std::optional<double>& savedScreenBrightness() const { return savedScreenBrightness_; }
    void setSavedScreenBrightness(std::optional<double> brightness) { savedScreenBrightness_ = brightness; }
    orbis::Date startupTime() const { return startupTime_; }
    const std::string& modelIdentifier() const { return modelIdentifier_; }

    // The screen's brightness (0...1): the backlight's level where there is
    // one, else the interface model's.
    double screenBrightness() const;
    // Sets the interface model's brightness and the backlight; without a
    // backlight the log says that only the model changed.
    void setScreenBrightness(double level);
    // The catalog's restored percentage when it gives one, else the level
    // saved at the last activation, else nothing changes.
    void restoreScreenBrightness();

    bool isSingleAppModeActive() const;
    // Requests style 3 when not active (else does nothing and never calls
    // back); the completion gets success(true) or the platform's error.
    void requestSingleAppModeSession(SingleAppModeCompletion completion);
    // Ends an active session (else does nothing and never calls back).
    void endSingleAppModeSession(SingleAppModeCompletion completion);

    // "SIMULATOR_MODEL_IDENTIFIER" from the environment, else the device
    // facts' "ModelIdentifier", else the kernel's machine name (uname).
    static std::string readModelIdentifier();

    // Runs the action once on the main queue after `seconds` (counted in
    // whole nanoseconds; a negative or non-finite delay runs it at once).
    static void performAfterDelay(double seconds, std::function<void()> action);

private:
    std::shared_ptr<IdleTrackingWindow> idleTrackingWindow_;
    ScreensaverSettings settings_;
    std::optional<double> savedScreenBrightness_;
    orbis::Date startupTime_;
    std::string modelIdentifier_;
    std::optional<orbis::Backlight> backlight_;
    bool toldNoBacklight_ = false;
};

AppDelegate& appDelegate();

// Launch flags: "kDeviceEnrollmentStatus", "hasLaunched", "Folian.LaunchTransition".
inline constexpr const char* deviceEnrollmentStatusKey = "kDeviceEnrollmentStatus";
inline constexpr const char* hasLaunchedKey = "hasLaunched";
inline constexpr const char* folianLaunchTransitionKey = "Folian.LaunchTransition";

// Stores the enrolment status; when it differs from the stored one (false
// when absent) the catalog launch keys are removed first. Synchronises.
void updateEnrollmentStatus(orbis::UserDefaults& defaults, bool enrolled);
// The stored launch transition whose case name matches exactly, else none.
std::optional<foliankit::LaunchTransition> folianLaunchTransition(const orbis::UserDefaults& defaults);

}  // namespace vitrine
