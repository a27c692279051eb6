#pragma once
// The media player: one item at a time from a local file or a URL, with play,
// pause, seek, the current time and the item's duration, its time-control
// status (observable) and the item notifications (played to end, failed to
// play to end, stalled, time jumped, new error-log entry).
//
// Main thread only: the player and its items are made, driven and read on
// the main thread; its events arrive on the main run loop, and seek
// completions and status observers run there too.
//
// Output: a video sink and an audio sink chosen when a player is made: the
// descriptions set with setSinkDescriptions() (a display back-end installs
// its sink there), else the environment variables VITRINE_VIDEO_SINK and
// VITRINE_AUDIO_SINK, else a real sink when a display is present (DISPLAY or
// WAYLAND_DISPLAY) and clock-synchronised fake sinks when headless. A
// description that cannot be made gives way to that default.
//
// Notifications go to NotificationCenter::defaultCenter() with the item as
// sender. An item that cannot be read (missing file, unknown format) turns
// `failed`, carries the error, and posts a new error-log entry and a
// failed-to-play-to-end notification whose user info holds the error under
// failedToPlayToEndTimeErrorKey (read it back with errorFromUserInfo()).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/Error.hpp"
#include "Orbis/URL.hpp"

namespace orbis::media {

// A time in a media stream: value / timescale seconds, or invalid (not
// known) or indefinite (a live stream).
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;  // 0: not numeric
    bool indefinite = false;

    static MediaTime zero() { return {0, 1}; }
    static MediaTime invalid() { return {}; }
    static MediaTime positiveInfinity() { return {0, 0, true}; }
    static MediaTime make(std::int64_t value, std::int32_t timescale) { return {value, timescale}; }
    // Rounded to the nearest tick of the timescale; invalid for a
    // non-finite number or a timescale that is not positive.
    static MediaTime fromSeconds(double seconds, std::int32_t preferredTimescale);

    bool isValid() const { return timescale > 0 || indefinite; }
    bool isIndefinite() const { return indefinite; }
    bool isNumeric() const { return timescale > 0 && !indefinite; }
    // NaN when not numeric.
    double seconds() const;
};

enum class PlayerItemStatus { unknown, readyToPlay, failed };

enum class TimeControlStatus { paused, waitingToPlayAtSpecifiedRate, playing };

// One entry of an item's error log.
struct PlayerItemErrorLogEvent {
    long statusCode = 0;
    std::string domain;
    std::optional<std::string> comment;
    std::optional<Date> date;
    std::optional<std::string> uri;
    std::optional<std::string> serverAddress;
    std::optional<std::string> playbackSessionID;
};

class PlayerItem {
public:
    static constexpr const char* didPlayToEndTimeNotification = "orbis.media.PlayerItemDidPlayToEndTime";
    static constexpr const char* failedToPlayToEndTimeNotification = "orbis.media.PlayerItemFailedToPlayToEndTime";
    static constexpr const char* playbackStalledNotification = "orbis.media.PlayerItemPlaybackStalled";
    static constexpr const char* timeJumpedNotification = "orbis.media.PlayerItemTimeJumped";
    static constexpr const char* newErrorLogEntryNotification = "orbis.media.PlayerItemNewErrorLogEntry";
    static constexpr const char* failedToPlayToEndTimeErrorKey = "orbis.media.PlayerItemFailedToPlayToEndTimeError";

    explicit PlayerItem(URL url) : url_(std::move(url)) {}
    static std::shared_ptr<PlayerItem> make(URL url) { return std::make_shared<PlayerItem>(std::move(url)); }

    const URL& url() const { return url_; }
    PlayerItemStatus status() const { return status_; }
    const std::optional<Error>& error() const { return error_; }
    // Known once a player has prerolled the item; invalid before,
    // indefinite for a stream without an end. Read once, at that preroll:
    // the container's duration, rounded to whole frames for video at a
    // fixed frame rate, so every player of the same file has the same one;
    // revisions reported while playing do not change it.
    MediaTime duration() const { return duration_; }
    const std::vector<PlayerItemErrorLogEvent>& errorLog() const { return errorLog_; }

private:
    friend class Player;
    URL url_;
    PlayerItemStatus status_ = PlayerItemStatus::unknown;
    std::optional<Error> error_;
    MediaTime duration_;
    std::vector<PlayerItemErrorLogEvent> errorLog_;
};

// The error a failed-to-play-to-end or stalled notification carries, if any.
std::optional<Error> errorFromUserInfo(const bedrock::Dictionary& userInfo);

class Player {
public:
    using SeekCompletion = std::function<void(bool finished)>;
    using StatusObserver = std::function<void(TimeControlStatus oldValue, TimeControlStatus newValue)>;

    // Keeps a status observation alive; destroying it ends the observation.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&&) noexcept = default;
        Observation& operator=(Observation&&) noexcept = default;
        ~Observation() { invalidate(); }
        void invalidate();

    private:
        friend class Player;
        struct Entry;
        explicit Observation(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        std::shared_ptr<Entry> entry_;
    };

    Player();
    explicit Player(std::shared_ptr<PlayerItem> item);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Output sinks for players made from now on, as GStreamer element
    // descriptions ("fakesink sync=true", "ximagesink"); nullopt restores
    // the choice by environment and display.
    static void setSinkDescriptions(std::optional<std::string> video, std::optional<std::string> audio);

    // The video sink description players made now would use.
    static std::string videoSinkDescription();
    // Makes that video sink and opens it once: none when it works, else why
    // not (a description GStreamer cannot make, a sink that cannot open its
    // output, an automatic choice that found no real sink).
    static std::optional<Error> checkVideoOutput();
    // The audio sink description players made now would use, and why it
    // cannot be made, if it cannot (players play the sound on the default
    // sink then).
    static std::string audioSinkDescription();
    static std::optional<Error> checkAudioOutput();

    // The pipeline's video sink (a GstElement*, nullptr without one), for a
    // display back-end that places the sink's picture itself.
    void* videoSinkElement() const;

    std::shared_ptr<PlayerItem> currentItem() const;
    // Makes `item` current (nullptr: none). The rate carries over: a playing
    // player plays the new item once it is ready.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

    void play();
    void pause();
    // Loops the current item: from the next seek on, its end leads straight
    // back into its start (at the duration in whole frames) with no flush
    // or new preroll, the clock's schedule running on, and the rate stays.
    // didPlayToEndTimeNotification marks each wrap, as the new loop's first
    // frame is next. Off by default: the player pauses at the end.
    void setLoops(bool loops);
    bool loops() const;
    float rate() const;
    TimeControlStatus timeControlStatus() const;

    // The playback position of the current item; zero without one.
    MediaTime currentTime() const;
    // The position of the last frame the video sink rendered, when one has
    // been rendered.
    std::optional<MediaTime> displayedFrameTime() const;

    // Seeks the current item. Zero tolerances land on the exact frame;
    // others may land on the nearest key frame. The completion runs on the
    // main queue with true once the item shows the new position, false when
    // a later seek, a new item or a failure cut it short (or there is no
    // item). Seeking before the item is ready waits for it.
    void seek(MediaTime to, SeekCompletion completion = {});
    void seek(MediaTime to, MediaTime toleranceBefore, MediaTime toleranceAfter, SeekCompletion completion);

    // A seek timed by the wall clock (Clock::current()): the player picks a
    // moment a little ahead (its estimate of how long a seek takes), asks
    // `positionAt` for the position that belongs on screen at that moment,
    // seeks there exactly and times the output so that this position is
    // shown at that moment and playback keeps pace with the clock after it.
    // Players on several machines with the same clock therefore show the
    // same frame, whatever their seek takes; a looping item keeps that
    // schedule through its loops. Until the seek lands no frame of the item
    // is shown. The completion is as for seek().
    void seekAligned(std::function<MediaTime(Date)> positionAt, SeekCompletion completion);

    // Calls `observer` on every change of the time-control status, and at
    // once with the current value (old and new alike) when `initial`.
    [[nodiscard]] Observation observeTimeControlStatus(bool initial, StatusObserver observer);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The audio session's interruption notification (user info: "type" 1 began,
// 0 ended; "options" 1 should resume). Nothing on Linux posts it.
inline constexpr const char* audioSessionInterruptionNotification = "orbis.media.AudioSessionInterruption";

}  // namespace orbis::media
