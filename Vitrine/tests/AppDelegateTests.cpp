/*
 * Checks the application delegate and the launch flags against real objects: a temporary directory
 * in place of sysfs, a manual clock, and a hook that can refuse kiosk changes. Screen, clock,
 * single-app mode and user defaults are process-wide, so a test that installs a hook or clock
 * takes it out again. Asynchronous outcomes are awaited by spinning the main run loop with a time
 * limit.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Orbis/RunLoop.hpp"
#include "Orbis/SingleAppMode.hpp"
#include "Orbis/UI/Screen.hpp"
#include "TestSupport.hpp"
#include "Vitrine/AppDelegate.hpp"

namespace vitrine {
namespace {

using namespace std::chrono_literals;
using vitrine::testing::readFile;
using vitrine::testing::TemporaryDirectory;
using vitrine::testing::writeFile;

// Both values are percentages: the level while active and the level to restore. Either may be left
// out.
ScreensaverSettings settingsWithBrightness(std::optional<float> level, std::optional<float> restored) {
    BrightnessSettings brightness;
    brightness.brightnessPercentage = level;
    brightness.restoredBrightnessPercentage = restored;
    return ScreensaverSettings(false, std::nullopt, brightness, std::nullopt);
}

// Builds a fake backlight with a range of 0 to 1000, so an expected file value is the fraction
// times 1000.
class AppDelegateBrightness : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(sysfs / "intel_backlight");
        writeFile(sysfs / "intel_backlight" / "max_brightness", "1000\n");
        writeFile(sysfs / "intel_backlight" / "brightness", "700\n");
        // Differs from the backlight's 700 of 1000, so a reading of 0.7 can come only from the
        // file and not from the screen model.
        orbis::ui::Screen::main().setBrightness(0.5);
    }
    // std::stol stops at the trailing newline, so the file's text needs no trimming.
    long level() { return std::stol(readFile(sysfs / "intel_backlight" / "brightness")); }

    TemporaryDirectory sysfs;
};

TEST_F(AppDelegateBrightness, RestoreUsesTheCatalogPercentageElseTheSavedLevelElseNothing) {
    AppDelegate delegate(orbis::Backlight::find(sysfs.path()));
    EXPECT_DOUBLE_EQ(delegate.screenBrightness(), 0.7);

    delegate.restoreScreenBrightness();  // nothing saved, no settings
    EXPECT_EQ(level(), 700);

    delegate.setSavedScreenBrightness(0.25);
    // The saved 0.25 would give 250 and the active level 800. The expected 400 is 40 percent of
    // 1000, so the restore percentage wins over both.
    delegate.setSettings(settingsWithBrightness(80, 40));
    delegate.restoreScreenBrightness();
    EXPECT_EQ(level(), 400);
    EXPECT_DOUBLE_EQ(orbis::ui::Screen::main().brightness(), 0.4);

    // With no restore percentage the saved level is used: 0.25 of 1000 is 250. The 80 percent
    // plays no part in restoring.
    delegate.setSettings(settingsWithBrightness(80, std::nullopt));
    delegate.restoreScreenBrightness();
    EXPECT_EQ(level(), 250);
    EXPECT_EQ(delegate.savedScreenBrightness(), 0.25);  // not cleared
}

// An empty directory yields no backlight, so the delegate's brightness is read from the screen
// model, where 40 percent becomes 0.4.
TEST_F(AppDelegateBrightness, WithoutABacklightOnlyTheInterfaceModelChanges) {
    TemporaryDirectory empty;
    AppDelegate delegate(orbis::Backlight::find(empty.path()));
    delegate.setSettings(settingsWithBrightness(std::nullopt, 40));
    delegate.restoreScreenBrightness();
    EXPECT_DOUBLE_EQ(orbis::ui::Screen::main().brightness(), 0.4);
    EXPECT_DOUBLE_EQ(delegate.screenBrightness(), 0.4);
}

TEST(AppDelegateSingleAppMode, RequestAndEndOnlyWhenTheyChangeSomethingAndReportRefusals) {
    AppDelegate delegate(std::nullopt);
    std::vector<std::string> results;
    // Calls that change nothing must not report at all, so the number of results matters as much
    // as their text.
    auto record = [&](FailableResult<bool> result) { results.push_back(result.error() ? "failure" : "success"); };
    delegate.endSingleAppModeSession(record);  // none active: nothing, no call
    delegate.requestSingleAppModeSession(record);
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil([&] { return results.size() == 1; }, 2s));
    EXPECT_EQ(results[0], "success");
    EXPECT_TRUE(delegate.isSingleAppModeActive());
    delegate.requestSingleAppModeSession(record);  // active: nothing

    int style = 0;
    // Returning an error refuses the change and nullopt allows it. Here entering is allowed and
    // ending refused, which must leave the session active.
    orbis::SingleAppMode::shared().setHook([&](bool entering, int s) -> std::optional<orbis::Error> {
        style = s;
        if (!entering) return orbis::Error("kiosk", 7, "The shell keeps the lock");
        return std::nullopt;
    });
    delegate.endSingleAppModeSession(record);
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil([&] { return results.size() == 2; }, 2s));
    EXPECT_EQ(results[1], "failure");
    EXPECT_TRUE(delegate.isSingleAppModeActive());
    // The hook refers to a local variable, so it must go before the test ends; removing it also
    // lets the next end succeed.
    orbis::SingleAppMode::shared().setHook(nullptr);
    delegate.endSingleAppModeSession(record);
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil([&] { return results.size() == 3; }, 2s));
    EXPECT_FALSE(delegate.isSingleAppModeActive());
    // The condition is never true, so this just runs the loop for 0.05 s and gives a stray fourth
    // result time to arrive before the count is checked.
    orbis::RunLoop::main().spinUntil([] { return false; }, 0.05s);
    EXPECT_EQ(results.size(), 3u);
    EXPECT_EQ(style, 0);  // the end carries no style
}

TEST(AppDelegateServices, ModelIdentifierDelayedActionAndTheWindow) {
    setenv("SIMULATOR_MODEL_IDENTIFIER", "Kiosk9,2", 1);
    EXPECT_EQ(AppDelegate::readModelIdentifier(), "Kiosk9,2");
    unsetenv("SIMULATOR_MODEL_IDENTIFIER");
    EXPECT_FALSE(AppDelegate::readModelIdentifier().empty());  // the kernel's machine name

    auto clock = std::make_shared<orbis::ManualClock>(orbis::Date{700000000});
    // Set before the delegate is made, so that its start-up time comes from this clock.
    orbis::Clock::setCurrent(clock);
    AppDelegate delegate(std::nullopt);
    EXPECT_EQ(delegate.startupTime(), clock->now());
    EXPECT_EQ(delegate.window(), delegate.idleTrackingWindow());
    // Offering a plain window must not displace the idle-tracking one.
    delegate.setWindow(std::make_shared<orbis::ui::Window>());
    EXPECT_EQ(delegate.window(), delegate.idleTrackingWindow());
    EXPECT_FALSE(delegate.settings().openHours());

    int ran = 0;
    AppDelegate::performAfterDelay(0.5, [&] { ++ran; });
    // Stops one millisecond short of the delay; the next step reaches exactly 0.5 s, at which the
    // action is due.
    clock->advance(0.499s);
    EXPECT_EQ(ran, 0);
    clock->advance(0.001s);
    EXPECT_EQ(ran, 1);
    orbis::Clock::setCurrent(nullptr);
}

// The launch keys are cleared when the new enrolment status differs from the stored one, and not
// on each update.
TEST(LaunchFlags, AChangedEnrolmentClearsTheCatalogLaunchKeysAndUnknownTransitionsReadAsNone) {
    auto& defaults = orbis::UserDefaults::standard();
    defaults.set(hasLaunchedKey, true);
    defaults.set(folianLaunchTransitionKey, "crossFadeKeepOpen");
    EXPECT_EQ(folianLaunchTransition(defaults), foliankit::LaunchTransition::crossFadeKeepOpen);

    updateEnrollmentStatus(defaults, false);  // absent reads false: unchanged
    EXPECT_TRUE(defaults.boolean(hasLaunchedKey).value_or(false));
    EXPECT_TRUE(defaults.string(folianLaunchTransitionKey).has_value());

    updateEnrollmentStatus(defaults, true);
    EXPECT_FALSE(defaults.boolean(hasLaunchedKey).has_value());
    EXPECT_FALSE(defaults.string(folianLaunchTransitionKey).has_value());
    EXPECT_EQ(defaults.boolean(deviceEnrollmentStatusKey), true);

    // Differs from the known name only in its first letter, which shows that the match is
    // case-sensitive.
    defaults.set(folianLaunchTransitionKey, "CrossFadeKeepOpen");
    EXPECT_EQ(folianLaunchTransition(defaults), std::nullopt);
    defaults.removeObject(folianLaunchTransitionKey);
    EXPECT_EQ(folianLaunchTransition(defaults), std::nullopt);
}

}  // namespace
}  // namespace vitrine
