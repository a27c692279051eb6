/*
 * Holds the application's process-wide state in one installed delegate and gives the rest of the
 * program access to brightness, single app mode, the device model and delayed main-queue work.
 * appDelegate() makes a default delegate on first use unless install() has already supplied one.
 * Brightness writes go to the screen object and, where there is one, the backlight; reads prefer
 * the backlight. Two free functions work on user defaults alone, for the enrollment status and the
 * launch transition.
 */
#include "Vitrine/AppDelegate.hpp"

#include <sys/utsname.h>

#include <cmath>
#include <cstdlib>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/SingleAppMode.hpp"
#include "Orbis/UI/Screen.hpp"
#include "Sysoracle/Sysoracle.hpp"
#include "Vitrine/Logger.hpp"

namespace vitrine {

namespace {

std::shared_ptr<AppDelegate>& installedDelegate() {
    static std::shared_ptr<AppDelegate> delegate;
    return delegate;
}

constexpr int singleAppModeStyle = 3;

}  // namespace

AppDelegate::AppDelegate() : AppDelegate(orbis::Backlight::find()) {}

AppDelegate::AppDelegate(std::optional<orbis::Backlight> backlight)
    : idleTrackingWindow_(std::make_shared<IdleTrackingWindow>()),
      settings_(false, std::nullopt, std::nullopt, std::nullopt),
      startupTime_(orbis::Clock::current().now()),
      modelIdentifier_(readModelIdentifier()),
      backlight_(std::move(backlight)) {}

// Replacing the delegate drops this slot's hold on the earlier one, so install before references
// from appDelegate() are handed out.
void AppDelegate::install(std::shared_ptr<AppDelegate> delegate) {
    installedDelegate() = std::move(delegate);
}

AppDelegate& appDelegate() {
    auto& delegate = installedDelegate();
    if (!delegate) delegate = std::make_shared<AppDelegate>();
    return *delegate;
}

double AppDelegate::screenBrightness() const {
    // A backlight that cannot be read falls through to the screen object's value, which
    // setScreenBrightness() keeps up to date even when the hardware write fails.
    if (backlight_) {
        if (auto level = backlight_->brightness()) return *level;
    }
    return orbis::ui::Screen::main().brightness();
}

void AppDelegate::setScreenBrightness(double level) {
    orbis::ui::Screen::main().setBrightness(level);
    if (backlight_) {
        if (!backlight_->setBrightness(level))
            logger().error("Unable to write the screen brightness",
                           bedrock::Dictionary{{"device", backlight_->device().string()}});
    } else if (!toldNoBacklight_) {
        // Remembered so that repeated brightness changes log this once per delegate.
        toldNoBacklight_ = true;
        logger().info("No backlight device: screen brightness is not changed on this machine");
    }
}

void AppDelegate::restoreScreenBrightness() {
    const auto& brightness = settings_.brightnessSettings();
    // A configured percentage wins over the saved level: 40 becomes 0.4. With neither, the
    // brightness is left alone.
    if (brightness && brightness->restoredBrightnessPercentage) {
        setScreenBrightness(*brightness->restoredBrightnessPercentage / 100.0);
    } else if (savedScreenBrightness_) {
        setScreenBrightness(*savedScreenBrightness_);
    }
}

bool AppDelegate::isSingleAppModeActive() const {
    return orbis::SingleAppMode::shared().isActive();
}

void AppDelegate::requestSingleAppModeSession(SingleAppModeCompletion completion) {
    // Returns without calling the completion when a session is already active, so callers must not
    // wait for it in that case; ending a session behaves the same way when none is active.
    if (isSingleAppModeActive()) return;
    orbis::SingleAppMode::shared().request(singleAppModeStyle, [completion = std::move(completion)](const auto& error) {
        if (!completion) return;
        completion(error ? FailableResult<bool>::failure(*error) : FailableResult<bool>::success(true));
    });
}

void AppDelegate::endSingleAppModeSession(SingleAppModeCompletion completion) {
    if (!isSingleAppModeActive()) return;
    orbis::SingleAppMode::shared().end([completion = std::move(completion)](const auto& error) {
        if (!completion) return;
        completion(error ? FailableResult<bool>::failure(*error) : FailableResult<bool>::success(true));
    });
}

// The environment comes first, then the configured property, then the machine name from uname,
// such as "x86_64"; if uname fails too, the text is empty.
std::string AppDelegate::readModelIdentifier() {
    if (const char* value = std::getenv("SIMULATOR_MODEL_IDENTIFIER")) return value;
    if (auto configured = sysoracle::Sysoracle::valueForProperty("ModelIdentifier")) return *configured;
    struct utsname name {};
    if (uname(&name) != 0) return {};
    return name.machine;
}

void AppDelegate::performAfterDelay(double seconds, std::function<void()> action) {
    // Negative, zero, infinite and NaN delays all become 0, and the action still goes through the
    // main queue instead of running here. Others are cut to whole nanoseconds: 1.5 becomes
    // 1500000000 and goes back to 1.5 s.
    const double nanoseconds = std::isfinite(seconds) && seconds > 0 ? std::floor(seconds * 1e9) : 0;
    orbis::DispatchQueue::main().asyncAfter(orbis::Seconds(nanoseconds / 1e9), std::move(action));
}

void updateEnrollmentStatus(orbis::UserDefaults& defaults, bool enrolled) {
    // A missing value counts as not enrolled, so a first call with false clears nothing, while a
    // real change in either direction forgets the launch state.
    const bool stored = defaults.boolean(deviceEnrollmentStatusKey).value_or(false);
    if (stored != enrolled) {
        defaults.removeObject(hasLaunchedKey);
        defaults.removeObject(folianLaunchTransitionKey);
    }
    defaults.set(deviceEnrollmentStatusKey, enrolled);
    defaults.synchronize();
}

std::optional<foliankit::LaunchTransition> folianLaunchTransition(const orbis::UserDefaults& defaults) {
    const auto text = defaults.string(folianLaunchTransitionKey);
    if (!text) return std::nullopt;
    return foliankit::fromRawValue(std::type_identity<foliankit::LaunchTransition>(), *text);
}

}  // namespace vitrine
