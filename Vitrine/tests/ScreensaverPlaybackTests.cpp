// The screensaver's playback on real GStreamer pipelines (fake sinks) with
// generated clips and an injected wall clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "CatalogTestSupport.hpp"
#include "Chronicle/Logger.hpp"
#include "MediaClip.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/Media/PlayerLayer.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/SingleAppMode.hpp"
#include "Orbis/Timer.hpp"
#include "Orbis/UI/Animator.hpp"
#include "TestSupport.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/ContentManagement/StoreManager.hpp"
#include "Vitrine/Models/ScreensaverSettings.hpp"
#include "Vitrine/Models/VideoFile.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"

namespace vitrine {
namespace {

using namespace std::chrono_literals;
using orbis::Date;
using orbis::media::PlayerItem;
using orbis::media::TimeControlStatus;
using Screensaver = ScreensaverViewController;

// --- the clock's position, without a player ---

class ScopedZone {
public:
    // The old value is copied into a string before setenv(), which may make the pointer from
    // getenv() invalid. tzset() then makes the C library read the new zone.
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        // An empty previous_ means TZ was not set at all, so it is removed again. Setting it to
        // some value instead would leave later tests in a different environment.
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

TEST(ScreensaverClock, TheSynchronisedPositionIsTheTimeSinceLocalMidnightModuloTheDuration) {
    ScopedZone berlin("Europe/Berlin");
    const orbis::Calendar local(orbis::TimeZone::local());
    struct Case {
        const char* what;
        Date at;  // seconds since 2001-01-01 UTC
        double sinceMidnight;
        double duration;
        double position;
    };
    // The two clock-change rows use a 7-second clip because 3600 is a multiple of 30, so a
    // 30-second loop would hide an error of an hour. With 7, the right 32400 s give 4 and 39600 s
    // give 1, while the 36000 s read off the clock face would give 6 in both.
    const Case cases[] = {
        // 2026-12-15 10:00:12 CET
        {"mid-morning", Date{819018000 + 12}, 36012, 30, 12},
        {"at a loop boundary", Date{819018000 + 30}, 36030, 30, 0},
        {"just before midnight", Date{819018000 + 14 * 3600 - 0.5}, 86399.5, 30, 29.5},
        {"just after midnight", Date{819018000 + 14 * 3600 + 0.25}, 0.25, 30, 0.25},
        {"a clip longer than the day so far", Date{819018000 - 10 * 3600 + 40}, 40, 3600, 40},
        // Spring forward (02:00 -> 03:00): at 10:00 only 9 h have passed.
        {"after the spring change", Date{796464000}, 9 * 3600, 7, 9 * 3600 % 7},
        // Fall back (03:00 -> 02:00): at 10:00 11 h have passed.
        {"after the autumn change", Date{814611600}, 11 * 3600, 7, 11 * 3600 % 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The calendar carries the zone, so the seconds are counted from Berlin's midnight and not
        // from midnight UTC. At 09:00:12 UTC in December that gives 36012, not 32412.
        const double t = Screensaver::secondsSinceMidnight(c.at, local);
        EXPECT_NEAR(t, c.sinceMidnight, 1e-6);
        auto position = Screensaver::synchronizedPosition(t, c.duration);
        ASSERT_TRUE(position.has_value());
        EXPECT_NEAR(*position, c.position, 1e-6);
    }
    // Durations that cannot divide: no position (the loop starts at zero).
    for (double d : {0.0, -2.0, std::nan(""), HUGE_VAL})
        EXPECT_EQ(Screensaver::synchronizedPosition(36012, d), std::nullopt) << d;
}

// --- playback ---

class ScreensaverPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake sinks draw and sound nothing, but sync=true makes them hold each buffer until
        // its time. A 2-second clip therefore takes 2 seconds, and positions and loop ends come at
        // a real pace.
        orbis::media::Player::setSinkDescriptions("fakesink sync=true", "fakesink sync=true");
        orbis::ui::Animator::shared().setInstant(true);
        clip = vitrine::testing::makeTestClip({.seconds = 2, .framesPerSecond = 30});
        // Installed with no settings, which the tests treat as no opening hours. useOpenHours()
        // goes through this delegate, so it can only be called once SetUp has run.
        AppDelegate::install(std::make_shared<AppDelegate>(std::nullopt));
        // A new directory for each test gives an empty log database, which is what lets the tests
        // expect exact counts from logged().
        logs.emplace();
        chronicle::Logger::setDatabaseFileURL(*logs / "logs.sqlite");
    }
    void TearDown() override {
        // The screensaver goes first, while the log, the delegate, the clock and the sinks it was
        // made with are still in place. The other lines undo settings that the whole process
        // shares and that would otherwise reach the next test.
        screensaver.reset();
        chronicle::Logger::setDatabaseFileURL(std::nullopt);
        AppDelegate::install(nullptr);
        orbis::Clock::setCurrent(nullptr);
        orbis::ui::Animator::shared().setInstant(false);
        orbis::media::Player::setSinkDescriptions(std::nullopt, std::nullopt);
        if (orbis::SingleAppMode::shared().isActive()) orbis::SingleAppMode::shared().end(nullptr);
    }

    void makeScreensaver() { screensaver = Screensaver::make(); }
    // Runs the main loop until the condition holds and returns false if the bound passes first.
    // Given a condition that is never true, it simply runs the loop for that long, which several
    // tests use to let events arrive.
    bool spin(const std::function<bool()>& until, orbis::Seconds bound = 10s) {
        return orbis::RunLoop::main().spinUntil(until, bound);
    }
    bool playing() { return screensaver->player()->timeControlStatus() == TimeControlStatus::playing; }
    void useOpenHours(const char* openAt, const char* closeAt) {
        appDelegate().setSettings(test::fromJSON<ScreensaverSettings>(
            std::string(R"({"OpenHours": {"openAt": ")") + openAt + R"(", "closeAt": ")" + closeAt + R"("}})"));
    }
    // Matches the whole text, so a message that ends in a variable part has to be searched by its
    // prefix instead. The count covers the test so far, not just the last step.
    int logged(const std::string& text) {
        int count = 0;
        for (const auto& entry : chronicle::Logger::entries())
            if (entry.text == text) ++count;
        return count;
    }

    std::filesystem::path clip;
    std::optional<vitrine::testing::TemporaryDirectory> logs;
    std::shared_ptr<Screensaver> screensaver;
    // Two identities for what may be the same clip: play() tells items apart by this ID, so fileB
    // with an unchanged path still counts as another item.
    const stowage::ManagedObjectID fileA{"store", "VideoFile", 1, false};
    const stowage::ManagedObjectID fileB{"store", "VideoFile", 2, false};
};

TEST_F(ScreensaverPlayback, PlaysTheFileFromZeroAndLoopsAtItsEnd) {
    makeScreensaver();
    EXPECT_EQ(screensaver->state(), Screensaver::State::idle);
    EXPECT_EQ(screensaver->supportedInterfaceOrientations().rawValue(), 30u);  // no options: all
    int ends = 0;
    auto token = orbis::NotificationCenter::defaultCenter().addObserver(
        PlayerItem::didPlayToEndTimeNotification, nullptr, std::nullopt, [&](const auto&) { ++ends; });

    screensaver->play(fileA, clip, {});
    EXPECT_EQ(screensaver->state(), Screensaver::State::playing);
    ASSERT_NE(screensaver->playerLayer(), nullptr);
    EXPECT_EQ(screensaver->playerLayer()->superview(), screensaver->view().get());
    EXPECT_EQ(screensaver->playerLayer()->videoGravity(), orbis::media::VideoGravity::resizeAspectFill);
    EXPECT_FALSE(screensaver->playerLayer()->isHidden());
    ASSERT_TRUE(spin([&] { return playing(); }));
    EXPECT_LT(screensaver->player()->currentTime().seconds(), 1.0);

    // The pipeline loops by itself: each end is a wrap, with no seek and
    // no pause in between.
    std::vector<TimeControlStatus> statuses;
    // The player is already playing when this observer is added, and the list must still be empty
    // two loops later. A pause or a wait at a wrap would leave an entry here.
    auto observation = screensaver->player()->observeTimeControlStatus(
        false, [&](auto, TimeControlStatus now) { statuses.push_back(now); });
    ASSERT_TRUE(spin([&] { return ends == 1; }));
    EXPECT_TRUE(playing());
    // The wrap is marked as the new loop's first frame is next.
    EXPECT_TRUE(spin([&] { return screensaver->player()->currentTime().seconds() < 1.0; }, 1s));
    ASSERT_TRUE(spin([&] { return ends == 2; }));
    EXPECT_TRUE(playing());
    EXPECT_TRUE(statuses.empty());
    // The single seek belongs to the start. Had the two wraps sought to the beginning as well, the
    // count would be 3.
    EXPECT_EQ(logged("Done seeking to beginning of item."), 1);
    EXPECT_GE(logged("Playback status changed"), 2);

    // Paused for the catalog app, then taken back: from the beginning.
    ASSERT_TRUE(spin([&] { return screensaver->player()->currentTime().seconds() > 0.6; }));
    screensaver->player()->pause();
    screensaver->restartCurrentItemAtBeginning();
    ASSERT_TRUE(spin([&] { return playing(); }));
    // The pause came after 0.6 s, so a plain resume would go on from there. A position under 0.3 s
    // shows that the item was really taken back to its start.
    EXPECT_LT(screensaver->player()->currentTime().seconds(), 0.3);
}

TEST_F(ScreensaverPlayback, ASynchronisedStartShowsTheFrameOfTheClockAtTheMomentItAimsAt) {
    // 2026-12-15 10:00:01.3 on a GMT clock that stands still: the player aims
    // a quarter second ahead at first, so 36001.55 s since midnight, 1.55 s
    // into the 2-second clip.
    auto clock = std::make_shared<orbis::ManualClock>(Date{819021600 + 1.3});
    // The clock is set before play(), which reads it to choose the starting position. A clock set
    // later would not change the frame first shown.
    orbis::Clock::setCurrent(clock);
    makeScreensaver();
    screensaver->play(fileA, clip, {.synchronized = true});
    ASSERT_TRUE(spin([&] { return playing(); }));
    EXPECT_GE(logged("Done seeking to synced time."), 1);
    auto shown = screensaver->player()->displayedFrameTime();
    ASSERT_TRUE(shown.has_value());
    // The time reported is the start of a frame, which can lie up to one frame before the position
    // sought. Here 1.55 s falls in frame 46, which starts at 46 / 30 = 1.533 s, about 0.017 s
    // earlier.
    EXPECT_NEAR(shown->seconds(), 1.55, 1.0 / 30 + 0.001);

    // The sync setting's notification positions a playing video anew.
    orbis::NotificationCenter::defaultCenter().post(VideoSynchronizedSettingsChanged);
    // The clock stands still, so the position aimed at hardly tells the two seeks apart. The
    // second log entry is what shows that the notification led to a new one.
    ASSERT_TRUE(spin([&] { return logged("Done seeking to synced time.") == 2; }));
    ASSERT_TRUE(spin([&] { return playing(); }));
}

// A wall clock that runs with the system's, from another moment.
class ShiftedClock final : public orbis::Clock {
public:
    // Uses system_ to work out offset_, which is valid only because system_ is declared first and
    // members are initialised in that order.
    explicit ShiftedClock(Date from) : offset_(from.timeIntervalSince(system_.now())) {}
    Date now() const override { return system_.now().addingTimeInterval(offset_); }
    // Uptime is passed on without the offset, so shift() moves the time of day while spans
    // measured by uptime keep their length.
    std::chrono::nanoseconds uptime() const override { return system_.uptime(); }
    // Sets the clock on by `seconds`, as a time sync would.
    void shift(double seconds) { offset_ = offset_ + seconds; }

private:
    orbis::SystemClock system_;
    std::atomic<double> offset_;
};

TEST_F(ScreensaverPlayback, ALoopedScreenAndAFreshOneShowTheClocksFrameAndLoopOnItsBoundary) {
    // 10:19:50 GMT: so many loops into the day that a clip length off by a
    // third of a millisecond would put a screen about 0.4 s out of step.
    ScopedZone utc("UTC");
    orbis::Clock::setCurrent(std::make_shared<ShiftedClock>(Date{819021600 + 1190}));
    // The second rate has frames of 1001 / 30000 s, so thirty of them last 1.001 s and not 1 s. A
    // loop length rounded to whole seconds would pass with the first rate and drift with this one.
    for (const auto& [numerator, denominator] : {std::pair{30, 1}, std::pair{30000, 1001}}) {
        SCOPED_TRACE(std::to_string(numerator) + "/" + std::to_string(denominator) + " fps");
        const double frame = double(denominator) / numerator;
        const double length = 30 * frame;  // the clip's thirty frames
        const auto clipFile = vitrine::testing::makeTestClip(
            {.seconds = 1, .framesPerSecond = numerator, .frameRateDenominator = denominator});
        // Where the clock is in the loop now, and how far `position` is from it.
        const auto clockPosition = [&] {
            return *Screensaver::synchronizedPosition(
                Screensaver::secondsSinceMidnight(orbis::Clock::current().now(), orbis::Calendar::current()), length);
        };
        // Distance around the loop, at most half its length. In a loop of 1 s, 0.02 against 0.98
        // differs by -0.96; rounding gives -1, and taking that away leaves 0.04.
        const auto offBy = [&](double position, double expected) {
            const double off = position - expected;
            return std::abs(off - length * std::round(off / length));
        };
        // Takes a copy, so sorting leaves the caller's samples in order. The list must not be
        // empty; with an even count the upper of the two middle values is taken, index 12 of 24.
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };

        auto looped = Screensaver::make();
        std::vector<double> endsAt;  // the clock's position in the loop at each end
        auto token = orbis::NotificationCenter::defaultCenter().addObserver(
            PlayerItem::didPlayToEndTimeNotification, nullptr, std::nullopt, [&](const orbis::Notification& n) {
                // The observer hears the ends of every item, and the second screen plays the same
                // clip later on. Comparing the object keeps that screen's ends out of the list.
                if (n.object == looped->player()->currentItem()) endsAt.push_back(clockPosition());
            });
        looped->play(fileA, clipFile, {.synchronized = true});
        const auto isPlaying = [](Screensaver& screen) {
            return screen.player()->timeControlStatus() == TimeControlStatus::playing;
        };
        // Three ends mean this screen has wrapped three times before the other one starts, so an
        // error that grows with each loop would have begun to show.
        ASSERT_TRUE(spin([&] { return endsAt.size() >= 3 && isPlaying(*looped); }, 20s));

        auto fresh = Screensaver::make();
        fresh->play(fileA, clipFile, {.synchronized = true});
        ASSERT_TRUE(spin([&] { return isPlaying(*fresh); }));

        std::vector<double> loopedOff, freshOff, between;
        for (int sample = 0; sample < 24; ++sample) {
            // Runs the main loop for 40 ms between samples. Twenty-four of them cover about 0.96
            // s, close to one whole loop, so the wrap is likely to be among them.
            spin([] { return false; }, 40ms);
            const auto a = looped->player()->displayedFrameTime();
            const auto b = fresh->player()->displayedFrameTime();
            // Read after both frames, so the clock can only be ahead of them by the time the reads
            // took, on top of the age of the frame shown.
            const double expected = clockPosition();
            if (!a || !b) continue;
            loopedOff.push_back(offBy(a->seconds(), expected));
            freshOff.push_back(offBy(b->seconds(), expected));
            between.push_back(offBy(a->seconds(), b->seconds()));
        }
        // A sample is dropped when either screen has no frame to report. At least half must
        // remain, which also keeps the medians below from running on an empty list.
        ASSERT_GE(between.size(), 12u);
        // The frame shown is the clock's (the frame shown lags a sample by
        // less than a frame), and the same on both screens.
        EXPECT_LE(median(loopedOff), frame + 0.01);
        EXPECT_LE(median(freshOff), frame + 0.01);
        // Two screens in step show the same frame, or neighbouring ones if a change falls between
        // the two reads, which counts as a whole frame. A median under half a frame therefore
        // means that most samples showed the very same frame.
        EXPECT_LE(median(between), frame / 2);
        // The loops end, and so restart from zero, on the clock's boundary
        // (as the main loop hears of it: a busy machine may be late once).
        std::vector<double> endsOff;
        // Zero is the loop's boundary, and offBy() measures round it: an end heard at 0.99 s of a
        // 1-second loop is 0.01 s off, not 0.99 s.
        for (double at : endsAt) endsOff.push_back(offBy(at, 0));
        EXPECT_LT(median(endsOff), 0.1);
    }
}

// A synchronised loop is aligned once: its wraps need no seek. Once the
// clock has moved under it, the next wrap aligns it again, once.
TEST_F(ScreensaverPlayback, ASynchronisedLoopSeeksOnceAndAlignsAgainAfterTheClockMoves) {
    ScopedZone utc("UTC");
    auto clock = std::make_shared<ShiftedClock>(Date{819021600 + 1190});
    orbis::Clock::setCurrent(clock);
    const auto clipFile = vitrine::testing::makeTestClip({.seconds = 1, .framesPerSecond = 30});
    int ends = 0;
    auto token = orbis::NotificationCenter::defaultCenter().addObserver(
        PlayerItem::didPlayToEndTimeNotification, nullptr, std::nullopt, [&](const auto&) { ++ends; });
    makeScreensaver();
    screensaver->play(fileA, clipFile, {.synchronized = true});
    ASSERT_TRUE(spin([&] { return ends >= 3 && playing(); }, 20s));
    // Three wraps have passed and the one seek is that of the start, so a loop in step with the
    // clock is left alone.
    EXPECT_EQ(logged("Done seeking to synced time."), 1);
    EXPECT_EQ(logged("Loop off the clock, aligning again"), 0);

    // The clock moves on by 0.4 s: the next wrap puts the loop right.
    clock->shift(0.4);
    const int before = ends;
    // Two more ends are needed: the first is the wrap that notices the shift and aligns the loop,
    // the second shows that an aligned loop is not corrected again.
    ASSERT_TRUE(spin([&] { return ends >= before + 2 && playing(); }, 20s));
    EXPECT_EQ(logged("Loop off the clock, aligning again"), 1);
    EXPECT_EQ(logged("Done seeking to synced time."), 2);
    spin([] { return false; }, 200ms);
    const auto shown = screensaver->player()->displayedFrameTime();
    ASSERT_TRUE(shown.has_value());
    const double expected = *Screensaver::synchronizedPosition(Screensaver::secondsSinceMidnight(), 1.0);
    double off = shown->seconds() - expected;
    // The clip lasts exactly 1 s, so taking away the nearest whole number gives the distance
    // around the loop: 0.95 becomes -0.05. A loop that had not been aligned would be about 0.4 s
    // off and fail the limit of 0.1.
    off -= std::round(off);
    EXPECT_LT(std::abs(off), 0.1);
}

TEST_F(ScreensaverPlayback, AStoredRecordIsPlayedFromItsPlaceInTheDataContainer) {
    vitrine::testing::TemporaryDirectory folder;
    StoreManager store(folder / "Model.sqlite");
    auto record = store.viewContext()->insertNewObject<VideoFile>(VideoFile::entityName());
    // The record holds a percent-encoded address relative to the container. On disk the folder's
    // name has a space, so play() must decode the address before it looks for the file.
    record->setFileRelativeURL(orbis::URL::parse("Library/Application%20Support/ScreensaverContent/attract.webm"));
    makeScreensaver();
    screensaver->play(*record, {});
    EXPECT_EQ(screensaver->state(), Screensaver::State::idle);  // not downloaded yet

    const auto stored = orbis::paths::applicationSupport() / "ScreensaverContent" / "attract.webm";
    std::filesystem::create_directories(stored.parent_path());
    // copy_file() fails on an existing target unless told to overwrite, and this folder is the
    // application's own, not a temporary one that starts empty.
    std::filesystem::copy_file(clip, stored, std::filesystem::copy_options::overwrite_existing);
    screensaver->play(*record, {});
    EXPECT_EQ(screensaver->currentVideoFileID(), record->objectID());
    EXPECT_EQ(screensaver->player()->currentItem()->url().filePath(), stored);
    ASSERT_TRUE(spin([&] { return playing(); }));
}

TEST_F(ScreensaverPlayback, AnUnreadableFileIsLoggedAsFailedWithoutACrash) {
    auto clock = std::make_shared<orbis::ManualClock>(Date{819021600 + 1.3});
    orbis::Clock::setCurrent(clock);
    vitrine::testing::TemporaryDirectory folder;
    // The file exists, so play() goes ahead and loads it. The failure only comes later, from the
    // pipeline, unlike that of a missing file, which is refused at once.
    vitrine::testing::writeFile(folder / "broken.webm", std::string(2048, 'x'));
    makeScreensaver();
    screensaver->play(fileA, folder / "broken.webm", {.synchronized = true});
    ASSERT_TRUE(
        spin([&] { return screensaver->player()->currentItem()->status() == orbis::media::PlayerItemStatus::failed; }));
    // Gives any further error reports time to arrive, so that the counts of exactly one below
    // would catch a failure logged twice.
    spin([] { return false; }, 0.1s);
    int failedWithError = 0;
    for (const auto& entry : chronicle::Logger::entries())
        if (entry.text.starts_with("Failed to play to end of time ")) ++failedWithError;
    EXPECT_EQ(failedWithError, 1);
    EXPECT_EQ(logged("New entry in OrbisPlayerItemErrorLog"), 1);
    EXPECT_EQ(screensaver->state(), Screensaver::State::playing);  // as loaded; nothing crashed

    // The same record offered again once a good file is in place plays it.
    std::filesystem::copy_file(clip, folder / "broken.webm", std::filesystem::copy_options::overwrite_existing);
    // The ID and the path are those of the failed item and the state is still playing, yet the
    // call must not be taken for a repeat: a failed item does not count as one that plays.
    screensaver->play(fileA, folder / "broken.webm", {});
    ASSERT_TRUE(spin([&] { return playing(); }));
}

TEST_F(ScreensaverPlayback, ARecordIsSkippedOnlyWhileItPlaysSoAFinishedDownloadOrAClearedOneIsPlayed) {
    vitrine::testing::TemporaryDirectory folder;
    const auto downloaded = folder / "attract.webm";
    makeScreensaver();

    screensaver->play(fileA, downloaded, {});  // not on disk yet
    EXPECT_EQ(screensaver->state(), Screensaver::State::idle);
    EXPECT_EQ(screensaver->playerLayer(), nullptr);
    EXPECT_EQ(logged("File isn't loaded yet."), 1);

    std::filesystem::copy_file(clip, downloaded);
    // The refused call before must leave no trace of fileA as the current item, or this one would
    // be skipped as a repeat.
    screensaver->play(fileA, downloaded, {.rotation = 90});  // the download finished
    EXPECT_EQ(screensaver->state(), Screensaver::State::playing);
    ASSERT_TRUE(spin([&] { return playing(); }));
    auto layer = screensaver->playerLayer();

    screensaver->play(fileA, downloaded, {});  // offered again while it plays: untouched
    EXPECT_EQ(screensaver->playerLayer(), layer);
    // The repeated call passed no options, and the 90 from the first is still there. New options
    // for an item that is playing are dropped along with the call.
    EXPECT_EQ(screensaver->currentPlaybackOptions()->rotation, 90);

    screensaver->clearPlayback();
    EXPECT_EQ(screensaver->state(), Screensaver::State::idle);
    EXPECT_EQ(screensaver->playerLayer(), nullptr);
    EXPECT_EQ(screensaver->player()->rate(), 0);
    // Same record and same file as before, but clearPlayback() has ended the item, so it is loaded
    // anew and gets a layer of its own.
    screensaver->play(fileA, downloaded, {});
    EXPECT_EQ(screensaver->state(), Screensaver::State::playing);
    ASSERT_TRUE(spin([&] { return playing(); }));
    EXPECT_NE(screensaver->playerLayer(), layer);
}

TEST_F(ScreensaverPlayback, RotationOrientationsAndSingleAppModeFollowTheItem) {
    makeScreensaver();
    screensaver->play(fileA, clip,
                      {.rotation = 90, .disableAppExit = true, .orientations = OrientationMask::landscape});
    auto layer = screensaver->playerLayer();
    EXPECT_NEAR(layer->transform().angle(), std::numbers::pi / 2, 1e-9);
    const auto bounds = screensaver->view()->bounds();
    EXPECT_NEAR(layer->frame().size.width, bounds.size.width, 1e-9);  // the turned picture fills the view
    EXPECT_NEAR(layer->frame().size.height, bounds.size.height, 1e-9);
    // Width and height are swapped before the turn so that the result fits: in a view 100 wide and
    // 200 high, a layer of 200 by 100 covers 100 by 200 once turned by 90 degrees.
    EXPECT_EQ(layer->bounds().size.width, bounds.size.height);  // a quarter turn
    EXPECT_EQ(layer->bounds().size.height, bounds.size.width);
    EXPECT_EQ(screensaver->supportedInterfaceOrientations().rawValue(), 24u);
    EXPECT_TRUE(appDelegate().isSingleAppModeActive());
    // The mode counts as active straight after play(), but the log entry follows later through the
    // main loop, hence the wait.
    EXPECT_TRUE(spin([&] { return logged("Successfully entered Lockstep Mode") == 1; }, 2s));

    // Another ID makes this a new item although the clip is the same. It passes no options, so the
    // turn, the orientations and the app lock of the item before must all be undone and not
    // inherited.
    screensaver->play(fileB, clip, {});
    EXPECT_TRUE(screensaver->playerLayer()->transform().isIdentity());
    EXPECT_EQ(screensaver->playerLayer()->frame(), screensaver->view()->bounds());
    EXPECT_FALSE(appDelegate().isSingleAppModeActive());
    EXPECT_TRUE(spin([&] { return logged("Successfully exited Lockstep mode.") == 1; }, 2s));
}

TEST_F(ScreensaverPlayback, OpeningHoursHideThePictureUntilOpeningAndClosingTakesEffectAtTheItemsEnd) {
    // 2026-12-15 20:00 GMT; open 9:00 to 18:00.
    auto clock = std::make_shared<orbis::ManualClock>(Date{819057600});
    orbis::Clock::setCurrent(clock);
    useOpenHours("9:0", "18:0");
    makeScreensaver();

    screensaver->play(fileA, clip, {});
    EXPECT_EQ(screensaver->state(), Screensaver::State::playing);
    ASSERT_NE(screensaver->playerLayer(), nullptr);
    // A closed store does not stop play(): the state is playing and the layer exists, but the
    // picture is hidden until the timer's date.
    EXPECT_TRUE(screensaver->playerLayer()->isHidden());
    ASSERT_NE(screensaver->screenOffTimer(), nullptr);
    EXPECT_EQ(screensaver->screenOffTimer()->fireDate(), Date{819057600 + 13 * 3600});  // 9:00 next day
    EXPECT_EQ(logged("Store closed, setting screensaver off"), 1);

    clock->advance(std::chrono::duration<double>(13 * 3600 - 1));
    EXPECT_TRUE(screensaver->playerLayer()->isHidden());
    // Reaches 9:00:00 exactly. The picture is checked with no wait in between, so the timer has to
    // fire inside advance().
    clock->advance(1s);  // opening
    EXPECT_FALSE(screensaver->playerLayer()->isHidden());
    ASSERT_TRUE(spin([&] { return playing(); }));

    // 17:59:59, then the clock passes closing while the item plays: the
    // picture stays until the item ends.
    clock->advance(std::chrono::duration<double>(9 * 3600 - 1));
    clock->advance(2s);
    EXPECT_FALSE(screensaver->playerLayer()->isHidden());
    // Here the real pipeline has to reach the end of its 2-second clip, since only that end makes
    // the passed closing time count. Moving the manual clock does not bring it nearer.
    ASSERT_TRUE(spin([&] { return screensaver->playerLayer()->isHidden(); }));
    // Closing was passed on the second day, so the next opening is the one after: 13 hours to the
    // first 9:00 plus 24 more make 37.
    EXPECT_EQ(screensaver->screenOffTimer()->fireDate(), Date{819057600 + 37 * 3600});  // 9:00 the day after
}

TEST_F(ScreensaverPlayback, WithoutOpeningHoursTheLoopNeverStopsAndAnInterruptionResumesOnlyWhilePlaying) {
    auto clock = std::make_shared<orbis::ManualClock>(Date{819057600});  // 20:00
    orbis::Clock::setCurrent(clock);
    makeScreensaver();
    auto interrupt = [](long type, long options) {
        orbis::NotificationCenter::defaultCenter().post(orbis::media::audioSessionInterruptionNotification, nullptr,
                                                        bedrock::Dictionary{{"type", type}, {"options", options}});
    };
    // The same message resumes playback further down. With nothing loaded it must leave the rate
    // at 0 and log nothing.
    interrupt(0, 1);  // idle: nothing plays
    EXPECT_EQ(screensaver->player()->rate(), 0);
    EXPECT_EQ(logged("Playback resumed after pause"), 0);

    screensaver->play(fileA, clip, {});
    EXPECT_FALSE(screensaver->playerLayer()->isHidden());
    ASSERT_TRUE(spin([&] { return playing(); }));
    // The test pauses the player itself, so the rate of 1 found after the two messages can only
    // come from the resume.
    screensaver->player()->pause();
    interrupt(1, 0);
    interrupt(0, 1);
    EXPECT_EQ(screensaver->player()->rate(), 1);
    EXPECT_EQ(logged("Playback paused due to interruption"), 1);
    EXPECT_EQ(logged("Playback resumed after pause"), 1);
    EXPECT_EQ(screensaver->screenOffTimer(), nullptr);
}

TEST_F(ScreensaverPlayback, ASetOfTheWallClockChecksTheOpeningHoursAgainAtOnce) {
    // Open 9:00 to 18:00 GMT; 2026-12-15 (a Tuesday) 20:00 and 10:00.
    const Date tuesdayEvening{819057600}, tuesdayMorning{819021600};
    struct Case {
        const char* name;
        Date before, after;            // the clock's time before and after it is set
        bool hidden;                   // the picture, after
        std::optional<Date> screenOn;  // a waiting screen-off timer's date, after
    };
    // The second row differs from a clock that merely runs past closing: a set clock hides the
    // picture at once, without waiting for the item's end. In the third the store stays closed,
    // but the timer must move back a day too, to Monday 20:00 plus 13 hours.
    const Case cases[] = {
        {"dark, set back into the hours", tuesdayEvening, tuesdayMorning, false, std::nullopt},
        {"showing, set past closing", tuesdayMorning, tuesdayEvening, true, Date{819057600 + 13 * 3600}},
        {"dark, set back a day", tuesdayEvening, Date{819057600 - 86400}, true, Date{819057600 + 13 * 3600 - 86400}},
    };
    useOpenHours("9:0", "18:0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orbis::Clock::setCurrent(std::make_shared<orbis::ManualClock>(c.before));
        makeScreensaver();
        screensaver->play(fileA, clip, {});
        ASSERT_NE(screensaver->playerLayer(), nullptr);
        // All the cases write to one log, so the entries are counted from here and the difference
        // is checked below.
        const int shown = logged("Store open, setting screensaver on");

        // Puts another clock in place instead of advancing the old one, so no timer falls due on
        // the way. The notification alone has to make the screensaver look at the hours again.
        orbis::Clock::setCurrent(std::make_shared<orbis::ManualClock>(c.after));
        orbis::NotificationCenter::defaultCenter().post(orbis::Clock::systemClockDidChangeNotification);
        EXPECT_EQ(screensaver->playerLayer()->isHidden(), c.hidden);
        const auto& timer = screensaver->screenOffTimer();
        // A timer that is gone and one that is no longer valid both count as not waiting, so the
        // check does not depend on which of the two is left behind.
        const bool waiting = timer && timer->isValid();
        EXPECT_EQ(waiting ? std::optional(timer->fireDate()) : std::nullopt, c.screenOn);
        EXPECT_EQ(logged("Store open, setting screensaver on") - shown, c.hidden ? 0 : 1);
        if (!c.hidden) {
            EXPECT_TRUE(spin([&] { return playing(); }));
        }
        // Without this, makeScreensaver() would build the next one while this one still exists,
        // and the old one could still answer notifications and add to the log.
        screensaver.reset();
    }
}

}  // namespace
}  // namespace vitrine
