// The player on real GStreamer pipelines with fake sinks and generated clips.
#include <gst/gst.h>
#include <gst/video/gstvideosink.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MediaClip.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/RunLoop.hpp"
#include "ScopedEnvironment.hpp"
#include "SystemClockShift.hpp"
#include "TestSupport.hpp"

using namespace std::chrono_literals;
using orbis::NotificationCenter;
using orbis::RunLoop;
using orbis::URL;
using namespace orbis::media;

namespace {

class PlayerTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Headless in tests, whatever the machine has.
        Player::setSinkDescriptions("fakesink sync=true", "fakesink sync=true");
        clip = vitrine::testing::makeTestClip({.seconds = 2, .framesPerSecond = 30});
    }
    void TearDown() override { Player::setSinkDescriptions(std::nullopt, std::nullopt); }

    // Counts the notifications of one name.
    struct Counter {
        int count = 0;
        bedrock::Dictionary lastUserInfo;
        NotificationCenter::ObserverToken token;
        explicit Counter(const char* name) {
            token = NotificationCenter::defaultCenter().addObserver(name, nullptr, std::nullopt,
                                                                    [this](const orbis::Notification& n) {
                                                                        ++count;
                                                                        lastUserInfo = n.userInfo;
                                                                    });
        }
    };

    bool spin(const std::function<bool()>& until, orbis::Seconds bound = 10s) {
        return RunLoop::main().spinUntil(until, bound);
    }

    std::filesystem::path clip;
};

}  // namespace

TEST_F(PlayerTests, AnItemKeepsItsDurationOfWholeFramesAfterPlayingToItsEnd) {
    // WebM's millisecond timestamps make the demuxer revise a clip's length
    // once it has read the end: 30 frames at 30 fps become 1.000333 s.
    for (const auto& [numerator, denominator] : {std::pair{30, 1}, std::pair{30000, 1001}}) {
        SCOPED_TRACE(std::to_string(numerator) + "/" + std::to_string(denominator));
        const auto path = vitrine::testing::makeTestClip(
            {.seconds = 1, .framesPerSecond = numerator, .frameRateDenominator = denominator});
        const double thirtyFrames = 30.0 * denominator / numerator;
        Player player;
        Counter ended(PlayerItem::didPlayToEndTimeNotification);
        auto item = PlayerItem::make(URL::fileURL(path));
        player.replaceCurrentItem(item);
        player.play();
        ASSERT_TRUE(spin([&] { return item->status() == PlayerItemStatus::readyToPlay; }));
        EXPECT_NEAR(item->duration().seconds(), thirtyFrames, 1e-9);
        ASSERT_TRUE(spin([&] { return ended.count == 1; }));
        spin([] { return false; }, 100ms);  // whatever the bus still holds
        EXPECT_NEAR(item->duration().seconds(), thirtyFrames, 1e-9);
    }
}

TEST_F(PlayerTests, PlaysAClipToItsEndReportsTheStatusAndLoopsBySeekingToZero) {
    Player player;
    std::vector<std::pair<TimeControlStatus, TimeControlStatus>> changes;
    auto observation =
        player.observeTimeControlStatus(true, [&](auto old, auto now) { changes.emplace_back(old, now); });
    ASSERT_EQ(changes.size(), 1u);  // the initial report, at once
    EXPECT_EQ(changes[0].second, TimeControlStatus::paused);

    Counter ended(PlayerItem::didPlayToEndTimeNotification);
    auto item = PlayerItem::make(URL::fileURL(clip));
    EXPECT_FALSE(item->duration().isValid());  // not known before preroll
    player.replaceCurrentItem(item);
    player.play();
    EXPECT_EQ(player.timeControlStatus(), TimeControlStatus::waitingToPlayAtSpecifiedRate);
    ASSERT_TRUE(spin([&] { return player.timeControlStatus() == TimeControlStatus::playing; }));
    EXPECT_EQ(item->status(), PlayerItemStatus::readyToPlay);
    EXPECT_NEAR(item->duration().seconds(), 2.0, 0.05);
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes[1].second, TimeControlStatus::waitingToPlayAtSpecifiedRate);
    EXPECT_EQ(changes[2].second, TimeControlStatus::playing);

    ASSERT_TRUE(spin([&] { return ended.count == 1; }));
    EXPECT_EQ(player.timeControlStatus(), TimeControlStatus::paused);  // the player pauses at the end
    EXPECT_NEAR(player.currentTime().seconds(), 2.0, 0.1);

    // The loop: back to zero, play again, and it ends again.
    bool landed = false;
    player.seek(MediaTime::zero(), MediaTime::zero(), MediaTime::zero(), [&](bool finished) {
        landed = finished;
        player.play();
    });
    ASSERT_TRUE(spin([&] { return landed; }));
    ASSERT_TRUE(spin([&] { return player.timeControlStatus() == TimeControlStatus::playing; }));
    EXPECT_LT(player.currentTime().seconds(), 1.0);
    ASSERT_TRUE(spin([&] { return ended.count == 2; }));
}

TEST_F(PlayerTests, AnExactSeekLandsOnTheAskedPositionAndReportsATimeJump) {
    Player player(PlayerItem::make(URL::fileURL(clip)));
    Counter jumped(PlayerItem::timeJumpedNotification);
    for (double target : {1.3, 0.5, 1.9}) {
        SCOPED_TRACE(target);
        std::optional<bool> finished;
        player.seek(MediaTime::fromSeconds(target, 600), MediaTime::zero(), MediaTime::zero(),
                    [&](bool f) { finished = f; });
        ASSERT_TRUE(spin([&] { return finished.has_value(); }));
        EXPECT_TRUE(*finished);
        EXPECT_NEAR(player.currentTime().seconds(), target, 1.0 / 30 + 0.001);
        auto shown = player.displayedFrameTime();
        ASSERT_TRUE(shown.has_value());
        EXPECT_NEAR(shown->seconds(), target, 1.0 / 30 + 0.001);
    }
    EXPECT_EQ(jumped.count, 3);
    EXPECT_EQ(player.timeControlStatus(), TimeControlStatus::paused);  // seeking does not start playback
}

// Playing a new item from its start: the preroll already shows the first
// frame, so the seek there lands without a flush (and the frame is not
// decoded twice). Once the item has played, a seek to zero flushes.
TEST_F(PlayerTests, ASeekToTheStartOfANewItemLandsWithoutAFlush) {
    Player player(PlayerItem::make(URL::fileURL(clip)));
    auto* sink = static_cast<GstElement*>(player.videoSinkElement());
    ASSERT_NE(sink, nullptr);
    std::atomic<int> flushes = 0;
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    ASSERT_NE(pad, nullptr);
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_START)
                ++*static_cast<std::atomic<int>*>(data);
            return GST_PAD_PROBE_OK;
        },
        &flushes, nullptr);
    gst_object_unref(pad);
    Counter jumped(PlayerItem::timeJumpedNotification);

    std::optional<bool> finished;
    player.seek(MediaTime::zero(), MediaTime::zero(), MediaTime::zero(), [&](bool f) {
        finished = f;
        player.play();
    });
    ASSERT_TRUE(spin([&] { return finished.has_value(); }));
    EXPECT_TRUE(*finished);
    EXPECT_EQ(jumped.count, 1);
    ASSERT_TRUE(spin([&] { return player.timeControlStatus() == TimeControlStatus::playing; }));
    EXPECT_EQ(flushes.load(), 0);

    ASSERT_TRUE(spin([&] { return player.currentTime().seconds() > 0.2; }));
    player.pause();
    finished.reset();
    player.seek(MediaTime::zero(), MediaTime::zero(), MediaTime::zero(), [&](bool f) { finished = f; });
    ASSERT_TRUE(spin([&] { return finished.has_value(); }));
    EXPECT_TRUE(*finished);
    EXPECT_EQ(jumped.count, 2);
    EXPECT_GE(flushes.load(), 1);
    EXPECT_LT(player.currentTime().seconds(), 0.2);
}

TEST_F(PlayerTests, ASeekCutShortByAnotherOrByANewItemCompletesWithFalse) {
    Player player(PlayerItem::make(URL::fileURL(clip)));
    std::vector<std::pair<int, bool>> done;
    // Both asked before the item is ready: the first gives way to the second.
    player.seek(MediaTime::fromSeconds(0.5, 600), MediaTime::zero(), MediaTime::zero(),
                [&](bool f) { done.emplace_back(1, f); });
    player.seek(MediaTime::fromSeconds(1.0, 600), MediaTime::zero(), MediaTime::zero(),
                [&](bool f) { done.emplace_back(2, f); });
    ASSERT_TRUE(spin([&] { return done.size() == 2; }));
    EXPECT_EQ(done[0], std::make_pair(1, false));
    EXPECT_EQ(done[1], std::make_pair(2, true));
    EXPECT_NEAR(player.currentTime().seconds(), 1.0, 0.04);

    player.seek(MediaTime::fromSeconds(1.5, 600), MediaTime::zero(), MediaTime::zero(),
                [&](bool f) { done.emplace_back(3, f); });
    player.replaceCurrentItem(nullptr);
    ASSERT_TRUE(spin([&] { return done.size() == 3; }));
    EXPECT_FALSE(done[2].second);

    // Without an item there is nothing to seek.
    player.seek(MediaTime::zero(), [&](bool f) { done.emplace_back(4, f); });
    ASSERT_TRUE(spin([&] { return done.size() == 4; }));
    EXPECT_FALSE(done[3].second);
    EXPECT_EQ(player.currentTime().seconds(), 0);
}

TEST_F(PlayerTests, AnUnreadableItemFailsWithItsErrorAndAnErrorLogEntry) {
    vitrine::testing::TemporaryDirectory folder;
    const auto garbage = folder / "garbage.webm";
    vitrine::testing::writeFile(garbage, std::string(4096, 'x'));
    for (const auto& path : {folder / "missing.webm", garbage}) {
        SCOPED_TRACE(path.string());
        Counter failed(PlayerItem::failedToPlayToEndTimeNotification);
        Counter logged(PlayerItem::newErrorLogEntryNotification);
        Player player;
        auto item = PlayerItem::make(URL::fileURL(path));
        player.replaceCurrentItem(item);
        player.play();
        ASSERT_TRUE(spin([&] { return failed.count == 1; }));
        EXPECT_EQ(item->status(), PlayerItemStatus::failed);
        ASSERT_TRUE(item->error().has_value());
        auto carried = errorFromUserInfo(failed.lastUserInfo);
        ASSERT_TRUE(carried.has_value());
        EXPECT_EQ(*carried, *item->error());
        EXPECT_FALSE(carried->localizedDescription().empty());
        EXPECT_EQ(logged.count, 1);
        ASSERT_EQ(item->errorLog().size(), 1u);
        EXPECT_EQ(item->errorLog()[0].domain, item->error()->domain());
        EXPECT_EQ(item->errorLog()[0].uri, item->url().absoluteString());
        EXPECT_EQ(player.timeControlStatus(), TimeControlStatus::waitingToPlayAtSpecifiedRate);

        // A good item afterwards plays.
        player.replaceCurrentItem(PlayerItem::make(URL::fileURL(clip)));
        ASSERT_TRUE(spin([&] { return player.timeControlStatus() == TimeControlStatus::playing; }));
    }
}

TEST_F(PlayerTests, AClockAlignedSeekShowsThePositionTheClockAsksFor) {
    // Position = seconds since an arbitrary epoch modulo the clip's length.
    const orbis::Date epoch = orbis::Clock::current().now().addingTimeInterval(-0.7);
    auto positionAt = [&](orbis::Date at) {
        const double t = at.timeIntervalSince(epoch);
        return MediaTime::fromSeconds(t - 2.0 * std::floor(t / 2.0), 1000);
    };
    Player player(PlayerItem::make(URL::fileURL(clip)));
    player.play();
    bool landed = false;
    player.seekAligned(positionAt, [&](bool finished) {
        landed = finished;
        player.play();
    });
    ASSERT_TRUE(spin([&] { return landed; }));
    ASSERT_TRUE(spin([&] { return player.timeControlStatus() == TimeControlStatus::playing; }));
    // The landed frame waits for its moment (at most the player's lead, a
    // quarter second at first); from then on the clock leads.
    const auto waitUntil = orbis::Clock::current().now().addingTimeInterval(0.3);
    spin([&] { return orbis::Clock::current().now() >= waitUntil; }, 1s);
    // Sample the played position against the clock for a while.
    int samples = 0;
    double worst = 0;
    spin(
        [&] {
            const double expected = positionAt(orbis::Clock::current().now()).seconds();
            const double actual = player.currentTime().seconds();
            if (expected > 0.1 && expected < 1.9) {  // away from the wrap
                worst = std::max(worst, std::abs(actual - expected));
                ++samples;
            }
            return samples >= 20;
        },
        3s);
    EXPECT_GE(samples, 5);
    EXPECT_LT(worst, 0.05);
}

namespace {

// The frames a fake sink renders, each with the real-time clock's reading
// when it was rendered (after the sink's wait for its moment). The record
// lives as long as the sink calls into it.
class RenderedFrames {
public:
    struct Frame {
        double position;  // seconds into the item
        double at;        // seconds since 1970
    };

    explicit RenderedFrames(Player& player) : state_(std::make_shared<State>()) {
        auto* bin = static_cast<GstElement*>(player.videoSinkElement());
        GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "frames");
        g_signal_connect_data(
            sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad* pad, gpointer data) {
                timespec now;
                clock_gettime(CLOCK_REALTIME, &now);
                // The position in the item: the segment's stream time, which
                // differs from the time stamp where an edit list shifts it.
                guint64 position = GST_BUFFER_PTS(buffer);
                if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
                    const GstSegment* segment = nullptr;
                    gst_event_parse_segment(event, &segment);
                    const guint64 stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, position);
                    if (stream != GST_CLOCK_TIME_NONE) position = stream;
                    gst_event_unref(event);
                }
                auto& state = **static_cast<std::shared_ptr<State>*>(data);
                std::lock_guard lock(state.mutex);
                state.frames.push_back({position / 1e9, now.tv_sec + now.tv_nsec / 1e9});
            }),
            new std::shared_ptr<State>(state_),
            [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<State>*>(data); }, GConnectFlags(0));
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_START)
                    ++(*static_cast<std::shared_ptr<State>*>(data))->flushes;
                return GST_PAD_PROBE_OK;
            },
            new std::shared_ptr<State>(state_),
            [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
        gst_object_unref(pad);
        gst_object_unref(sink);
    }
    std::vector<Frame> taken() const {
        std::lock_guard lock(state_->mutex);
        return state_->frames;
    }
    int flushes() const { return state_->flushes; }

private:
    struct State {
        std::mutex mutex;
        std::vector<Frame> frames;
        std::atomic<int> flushes = 0;
    };
    std::shared_ptr<State> state_;
};

class LoopingPlayerTests : public PlayerTests {
protected:
    void SetUp() override {
        PlayerTests::SetUp();
        Player::setSinkDescriptions("fakesink name=frames sync=true signal-handoffs=true", "fakesink sync=true");
    }

    // Loops a clip of `length` seconds on the wall clock's schedule (seconds
    // since 1970 modulo the length); true once the aligned seek has landed.
    bool startAlignedLoop(Player& player, double length) {
        const auto path = vitrine::testing::makeTestClip({.seconds = length, .framesPerSecond = 30});
        player.setLoops(true);
        player.replaceCurrentItem(PlayerItem::make(URL::fileURL(path)));
        bool landed = false;
        player.seekAligned(
            [length](orbis::Date at) {
                const double t = at.timeIntervalSince1970();
                return MediaTime::fromSeconds(t - length * std::floor(t / length), 1000000);
            },
            [&](bool finished) {
                landed = finished;
                player.play();
            });
        return spin([&] { return landed; });
    }
};

}  // namespace

// A seek while playing lands and says so, whichever way and however exact.
TEST_F(PlayerTests, ASeekWhilePlayingCompletesOnceThePositionIsReached) {
    Player player(PlayerItem::make(URL::fileURL(clip)));
    player.play();
    ASSERT_TRUE(spin([&] { return player.timeControlStatus() == TimeControlStatus::playing; }));
    struct Case {
        double to;
        bool exact;
    };
    for (const auto& c : {Case{1.5, true}, Case{0.3, true}, Case{1.2, false}, Case{0.1, false}}) {
        SCOPED_TRACE(std::to_string(c.to) + (c.exact ? " exact" : " tolerant"));
        std::optional<bool> finished;
        const auto tolerance = c.exact ? MediaTime::zero() : MediaTime::positiveInfinity();
        player.seek(MediaTime::fromSeconds(c.to, 600), tolerance, tolerance, [&](bool f) { finished = f; });
        ASSERT_TRUE(spin([&] { return finished.has_value(); }, 5s));
        EXPECT_TRUE(*finished);
        // A tolerant seek may land on the container's nearest cue point.
        EXPECT_NEAR(player.currentTime().seconds(), c.to, c.exact ? 1.0 / 30 + 0.001 : 0.5);
        ASSERT_TRUE(spin([&] { return player.timeControlStatus() == TimeControlStatus::playing; }));
    }
}

// The loop runs on without a flush: each wrap is marked, the status stays
// playing, and the first frame of each loop follows the last one's end on
// the clock by exactly one frame.
TEST_F(LoopingPlayerTests, ALoopingItemWrapsWithoutAFlushAndKeepsItsFrameTimes) {
    for (const auto& [numerator, denominator] : {std::pair{30, 1}, std::pair{30000, 1001}}) {
        SCOPED_TRACE(std::to_string(numerator) + "/" + std::to_string(denominator));
        const auto path = vitrine::testing::makeTestClip(
            {.seconds = 1, .framesPerSecond = numerator, .frameRateDenominator = denominator});
        const double frame = double(denominator) / numerator, length = 30 * frame;
        Player player;
        RenderedFrames rendered(player);
        Counter ended(PlayerItem::didPlayToEndTimeNotification);
        std::vector<TimeControlStatus> statuses;
        auto observation = player.observeTimeControlStatus(false, [&](auto, auto now) { statuses.push_back(now); });
        player.setLoops(true);
        player.replaceCurrentItem(PlayerItem::make(URL::fileURL(path)));
        std::optional<bool> finished;
        player.seek(MediaTime::zero(), MediaTime::zero(), MediaTime::zero(), [&](bool f) {
            finished = f;
            player.play();
        });
        ASSERT_TRUE(spin([&] { return player.timeControlStatus() == TimeControlStatus::playing; }));
        const int flushesAtStart = rendered.flushes();
        statuses.clear();
        ASSERT_TRUE(spin([&] { return ended.count >= 3; }, 10s));
        ASSERT_TRUE(spin([&] { return rendered.taken().size() >= 3 * 30 + 5; }, 5s));
        EXPECT_EQ(rendered.flushes(), flushesAtStart);
        EXPECT_TRUE(statuses.empty()) << "the status changed while looping";
        EXPECT_EQ(player.timeControlStatus(), TimeControlStatus::playing);

        // Positions wrap from the last frame to the first; render moments
        // keep a frame apart across the wrap as elsewhere.
        const auto frames = rendered.taken();
        int wraps = 0;
        std::vector<double> gaps;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            if (frames[i].position < frames[i - 1].position) {
                ++wraps;
                EXPECT_NEAR(frames[i - 1].position, length - frame, 0.002);
                EXPECT_NEAR(frames[i].position, 0, 0.002);
                gaps.push_back(frames[i].at - frames[i - 1].at);
            }
        }
        EXPECT_GE(wraps, 3);
        // The frames' schedule: render moment minus position advances by
        // exactly the loop's length at each wrap. Without it a loop's frames
        // come a frame early, or late by a flush and preroll.
        std::vector<double> schedule;
        int loop = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (i > 0 && frames[i].position < frames[i - 1].position) ++loop;
            schedule.push_back(frames[i].at - frames[i].position - loop * length);
        }
        std::vector<double> sorted = schedule;
        std::sort(sorted.begin(), sorted.end());
        const double middle = sorted[sorted.size() / 2];
        std::vector<double> off;
        for (double moment : schedule) off.push_back(std::abs(moment - middle));
        std::sort(off.begin(), off.end());
        EXPECT_LT(off[off.size() * 9 / 10], frame / 2) << "frames left their schedule";
    }
}

// An aligned looping item shows, frame after frame and loop after loop,
// the frame the wall clock asks for.
TEST_F(LoopingPlayerTests, AnAlignedLoopShowsTheClocksFrameAcrossItsWraps) {
    const double length = 1.0;
    Player player;
    RenderedFrames rendered(player);
    Counter ended(PlayerItem::didPlayToEndTimeNotification);
    ASSERT_TRUE(startAlignedLoop(player, length));
    ASSERT_TRUE(spin([&] { return ended.count >= 3; }, 10s));
    std::vector<double> off;
    for (const auto& f : rendered.taken()) {
        const double expected = f.at - length * std::floor(f.at / length);
        double d = f.position - expected;
        d -= length * std::round(d / length);
        off.push_back(std::abs(d));
    }
    ASSERT_GE(off.size(), 60u);
    std::sort(off.begin(), off.end());
    // Each frame is shown within its own frame time (a loaded machine may
    // be late now and then).
    EXPECT_LT(off[off.size() / 2], 1.0 / 30);
    EXPECT_LT(off[off.size() * 9 / 10], 1.0 / 30 + 0.01);
}

namespace {

// A video sink that keeps the position of each frame it shows, as a screen
// would show it: prerolled frames only when the sink is asked to show them.
struct ShownFrames {
    std::mutex mutex;
    std::vector<double> positions;
};

ShownFrames& shownFrames() {
    static auto* frames = new ShownFrames;
    return *frames;
}

struct FrameLogSink {
    GstVideoSink parent;
};
struct FrameLogSinkClass {
    GstVideoSinkClass parent;
};
G_DEFINE_TYPE(FrameLogSink, frame_log_sink, GST_TYPE_VIDEO_SINK)

GstFlowReturn frameLogShow(GstVideoSink*, GstBuffer* buffer) {
    auto& frames = shownFrames();
    std::lock_guard lock(frames.mutex);
    frames.positions.push_back(GST_BUFFER_PTS(buffer) / 1e9);
    return GST_FLOW_OK;
}

void frame_log_sink_class_init(FrameLogSinkClass* klass) {
    static GstStaticPadTemplate sinkTemplate =
        GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));
    gst_element_class_add_static_pad_template(GST_ELEMENT_CLASS(klass), &sinkTemplate);
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Frame log", "Sink/Video", "Logs shown frames",
                                          "tests");
    GST_VIDEO_SINK_CLASS(klass)->show_frame = frameLogShow;
}

void frame_log_sink_init(FrameLogSink*) {}

}  // namespace

// An aligned start shows the clock's frame first, not the item's first
// frame while the seek is under way.
TEST_F(PlayerTests, AnAlignedStartShowsTheClocksFrameFirst) {
    gst_init(nullptr, nullptr);
    gst_element_register(nullptr, "framelogsink", GST_RANK_NONE, frame_log_sink_get_type());
    Player::setSinkDescriptions("videoconvert ! framelogsink", "fakesink sync=true");
    // The clock stands about a second into the two-second clip.
    const orbis::Date epoch = orbis::Clock::current().now().addingTimeInterval(-1.0);
    auto positionAt = [&](orbis::Date at) {
        const double t = at.timeIntervalSince(epoch);
        return MediaTime::fromSeconds(t - 2.0 * std::floor(t / 2.0), 1000);
    };
    Player player;
    player.setLoops(true);
    player.replaceCurrentItem(PlayerItem::make(URL::fileURL(clip)));
    bool landed = false;
    player.seekAligned(positionAt, [&](bool finished) {
        landed = finished;
        player.play();
    });
    ASSERT_TRUE(spin([&] { return landed; }));
    auto& frames = shownFrames();
    ASSERT_TRUE(spin([&] {
        std::lock_guard lock(frames.mutex);
        return frames.positions.size() >= 5;
    }));
    std::lock_guard lock(frames.mutex);
    EXPECT_GT(frames.positions.front(), 0.9) << "the first frame shown came before the clock's";
    EXPECT_LT(frames.positions.front(), 1.9);
}

// Sets the machine's clock: runs alone (see docs/testing.md).
class SerialPlayerClockSet : public LoopingPlayerTests {};

// When the wall clock is set, an aligned loop is timed anew at once: ahead,
// its frames would all be late; back, the picture would hold until the
// clock caught up.
TEST_F(SerialPlayerClockSet, AnAlignedLoopFollowsTheWallClockWhenItIsSetEitherWay) {
    vitrine::testing::SystemClockShift shift;
    if (const auto why = shift.whyItCannotBeSet(); !why.empty()) GTEST_SKIP() << why;
    const double length = 1.0;
    Player player;
    RenderedFrames rendered(player);
    ASSERT_TRUE(startAlignedLoop(player, length));
    // Frames shown in the second after a settling second, against the clock.
    auto followsTheClock = [&](const char* what) {
        spin([] { return false; }, 1s);
        const std::size_t from = rendered.taken().size();
        spin([] { return false; }, 1s);
        const auto frames = rendered.taken();
        std::vector<double> off;
        for (std::size_t i = from; i < frames.size(); ++i) {
            const double expected = frames[i].at - length * std::floor(frames[i].at / length);
            double d = frames[i].position - expected;
            d -= length * std::round(d / length);
            off.push_back(std::abs(d));
        }
        EXPECT_GE(off.size(), 20u) << what;
        if (off.empty()) return;
        std::sort(off.begin(), off.end());
        EXPECT_LT(off[off.size() / 2], 1.0 / 30) << what;
    };
    followsTheClock("before");
    ASSERT_EQ(shift.set(std::chrono::seconds(40)), 0);
    followsTheClock("set ahead");
    ASSERT_EQ(shift.set(std::chrono::seconds(0)), 0);
    followsTheClock("set back");
}

// Upstream of the sink, decoders drop frames that the sink's quality
// reports call late; those reports must be in the decoders' running time,
// or each loop would cost a frame more than the last.
TEST_F(LoopingPlayerTests, ALoopedItemShowsEveryFrameOfEveryLoop) {
    Player::setSinkDescriptions("fakesink name=frames sync=true qos=true max-lateness=20000000 signal-handoffs=true",
                                "fakesink sync=true");
    Player player;
    RenderedFrames rendered(player);
    Counter ended(PlayerItem::didPlayToEndTimeNotification);
    ASSERT_TRUE(startAlignedLoop(player, 1.0));
    ASSERT_TRUE(spin([&] { return ended.count >= 7; }, 15s));
    // Frames shown in each whole loop after the first.
    std::vector<int> perLoop(1, 0);
    const auto frames = rendered.taken();
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].position < frames[i - 1].position) perLoop.push_back(0);
        ++perLoop.back();
    }
    ASSERT_GE(perLoop.size(), 7u);
    for (std::size_t loop = 1; loop + 1 < perLoop.size(); ++loop)
        EXPECT_GE(perLoop[loop], 29) << "loop " << loop << " showed " << perLoop[loop] << " of 30 frames";
}

namespace {

// An aligned loop of the file at `path` on the wall clock's schedule, with
// the item's own duration as the loop's length, as a wall's screens run it.
bool startClockLoop(Player& player, const std::filesystem::path& path) {
    player.setLoops(true);
    auto item = PlayerItem::make(URL::fileURL(path));
    player.replaceCurrentItem(item);
    bool landed = false;
    player.seekAligned(
        [item](orbis::Date at) {
            const double length = item->duration().seconds();
            const double t = at.timeIntervalSince1970();
            return MediaTime::fromSeconds(t - length * std::floor(t / length), 1000000);
        },
        [&](bool finished) {
            landed = finished;
            player.play();
        });
    return RunLoop::main().spinUntil([&] { return landed; }, 10s);
}

// The frame numbers a player showed, in order, with the clock's frame at
// each moment (seconds since 1970 modulo the loop, in frames).
struct ShownNumbers {
    std::vector<int> shown, clock;
    std::vector<double> at;
};

ShownNumbers numbersOf(const std::vector<RenderedFrames::Frame>& frames, double fps, int count) {
    ShownNumbers numbers;
    for (const auto& f : frames) {
        numbers.shown.push_back(static_cast<int>(std::lround(f.position * fps)));
        const double inLoop = std::fmod(f.at * fps, count);
        numbers.clock.push_back(static_cast<int>(std::floor(inLoop)) % count);
        numbers.at.push_back(f.at);
    }
    return numbers;
}

// A difference of frame numbers on the loop's circle.
int circular(int a, int b, int count) {
    int d = (a - b) % count;
    if (d > count / 2) d -= count;
    if (d < -count / 2) d += count;
    return d;
}

// The frames shown go on one at a time, across every wrap, none shown
// twice or out of order, and stay on the clock's frame.
void expectOneFrameAtATime(const ShownNumbers& numbers, int count, int minimumWraps) {
    int wraps = 0, skipped = 0;
    std::vector<int> offClock;
    // From the second frame on: the first may be drawn again as the aligned
    // start goes from its preroll to playing.
    for (std::size_t i = 2; i < numbers.shown.size(); ++i) {
        const int step = circular(numbers.shown[i], numbers.shown[i - 1], count);
        EXPECT_GT(step, 0) << "frame " << numbers.shown[i - 1] << " was followed by " << numbers.shown[i];
        if (step > 1) skipped += step - 1;
        if (numbers.shown[i] < numbers.shown[i - 1]) ++wraps;
        offClock.push_back(std::abs(circular(numbers.shown[i], numbers.clock[i], count)));
    }
    EXPECT_GE(wraps, minimumWraps);
    // A loaded machine may drop a frame now and then, never a loop's worth.
    EXPECT_LT(skipped, static_cast<int>(numbers.shown.size()) / 20) << skipped << " frames skipped";
    ASSERT_GE(offClock.size(), 100u);
    std::sort(offClock.begin(), offClock.end());
    EXPECT_LE(offClock[offClock.size() * 9 / 10], 1) << "the screen left the clock's frame";
}

}  // namespace

// The sound of an MP4 seldom ends with its picture (AAC adds the encoder's
// start-up samples; a cut may leave it shorter). The loop is the picture's
// own length: the frames go on 0, 1, ... last, 0, 1 at one frame time each,
// never back, and two screens on one clock show the same frame.
TEST_F(LoopingPlayerTests, ALoopKeepsItsPicturesLengthWhateverTheSoundsLength) {
    Player::setSinkDescriptions("fakesink name=frames sync=true qos=true max-lateness=20000000 signal-handoffs=true",
                                "fakesink sync=true");
    const int fps = 30, count = 15;
    const double frame = 1.0 / fps, picture = count * frame;
    struct Case {
        const char* name;
        double sound, delay;
    };
    for (const auto& c :
         {Case{"half a frame longer", picture + frame / 2, 0}, Case{"three frames longer", picture + 3 * frame, 0},
          Case{"two frames shorter", picture - 2 * frame, 0}, Case{"starting three frames late", picture, 3 * frame}}) {
        SCOPED_TRACE(c.name);
        const auto path = vitrine::testing::makeTestClip({.seconds = picture,
                                                          .framesPerSecond = fps,
                                                          .format = vitrine::testing::ClipFormat::mp4H264AAC,
                                                          .soundSeconds = c.sound,
                                                          .soundDelay = c.delay,
                                                          .bFrames = 2});
        Player a, b;
        RenderedFrames shownA(a), shownB(b);
        Counter ended(PlayerItem::didPlayToEndTimeNotification);
        ASSERT_TRUE(startClockLoop(a, path));
        ASSERT_TRUE(startClockLoop(b, path));
        EXPECT_NEAR(a.currentItem()->duration().seconds(), picture, 1e-6) << "the loop is not the picture's length";
        ASSERT_TRUE(spin([&] { return ended.count >= 2 * 12; }, 20s));

        std::vector<ShownNumbers> screens;
        for (const RenderedFrames* shown : {&shownA, &shownB}) {
            screens.push_back(numbersOf(shown->taken(), fps, count));
            expectOneFrameAtATime(screens.back(), count, 10);
        }
        // Screen to screen: what B shows against what A showed last.
        std::vector<int> apart;
        std::size_t j = 0;
        for (std::size_t i = 0; i < screens[1].shown.size(); ++i) {
            while (j + 1 < screens[0].at.size() && screens[0].at[j + 1] <= screens[1].at[i]) ++j;
            if (screens[0].at[j] > screens[1].at[i]) continue;
            apart.push_back(std::abs(circular(screens[1].shown[i], screens[0].shown[j], count)));
        }
        ASSERT_GE(apart.size(), 100u);
        std::sort(apart.begin(), apart.end());
        EXPECT_LE(apart[apart.size() * 9 / 10], 1) << "the two screens stand apart";
    }
}

// Many wraps of a short loop: at every one the frames go on one at a time,
// none out of order and no burst through the clip. At 25 fps the demuxer's
// own loop bases are exact, and after as many loops as the clip has frames
// one equals the base given to the loop before.
TEST_F(LoopingPlayerTests, EveryWrapOfManyShortLoopsMovesOnOneFrame) {
    Player::setSinkDescriptions("fakesink name=frames sync=true qos=true max-lateness=20000000 signal-handoffs=true",
                                "fakesink sync=true");
    const int fps = 25, count = 5;
    const auto path = vitrine::testing::makeTestClip({.seconds = double(count) / fps,
                                                      .framesPerSecond = fps,
                                                      .format = vitrine::testing::ClipFormat::mp4H264AAC,
                                                      .soundSeconds = 0,
                                                      .bFrames = 2});
    Player player;
    RenderedFrames shown(player);
    ASSERT_TRUE(startClockLoop(player, path));
    spin([] { return false; }, 12s);
    expectOneFrameAtATime(numbersOf(shown.taken(), fps, count), count, 50);
}

// An output whose description cannot be made is named, and its stream plays
// on the default sink instead, which the loop joins like any of its own: the
// loop goes on, with sound only as with picture and sound.
TEST_F(PlayerTests, ALoopGoesOnWhenAnOutputCannotBeMade) {
    ScopedEnvironment noDisplay("DISPLAY", nullptr), noWayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnvironment audio("VITRINE_AUDIO_SINK", "nosuchaudiosink");
    Player::setSinkDescriptions("fakesink sync=true", std::nullopt);
    EXPECT_EQ(Player::audioSinkDescription(), "nosuchaudiosink");
    const auto problem = Player::checkAudioOutput();
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->localizedDescription().find("The audio output \"nosuchaudiosink\" cannot be made"),
              std::string::npos)
        << problem->localizedDescription();

    using vitrine::testing::ClipFormat;
    struct Case {
        const char* name;
        ClipFormat format;
        const char* video;
    };
    for (const auto& c : {Case{"sound only", ClipFormat::m4aAAC, "fakesink sync=true"},
                          Case{"picture and sound", ClipFormat::mp4H264AAC, "fakesink sync=true"},
                          Case{"picture and sound, neither output made", ClipFormat::mp4H264AAC, "nosuchvideosink"}}) {
        SCOPED_TRACE(c.name);
        Player::setSinkDescriptions(c.video, std::nullopt);
        auto item = PlayerItem::make(URL::fileURL(vitrine::testing::makeTestClip({.seconds = 1, .format = c.format})));
        Player player;
        Counter ended(PlayerItem::didPlayToEndTimeNotification);
        std::vector<TimeControlStatus> statuses;
        auto observation = player.observeTimeControlStatus(false, [&](auto, auto now) { statuses.push_back(now); });
        player.setLoops(true);
        player.replaceCurrentItem(item);
        player.seek(MediaTime::zero(), MediaTime::zero(), MediaTime::zero(), [&](bool) { player.play(); });
        ASSERT_TRUE(spin([&] { return player.timeControlStatus() == TimeControlStatus::playing; }));
        const int atStart = ended.count;
        statuses.clear();
        const orbis::Seconds bound(3.5 * item->duration().seconds());
        EXPECT_TRUE(spin([&] { return ended.count >= atStart + 3; }, bound))
            << ended.count - atStart << " wraps in " << bound.count() << " s";
        EXPECT_EQ(item->status(), PlayerItemStatus::readyToPlay);
        EXPECT_TRUE(statuses.empty()) << "the status changed while looping";
    }
}
