// The player on a GStreamer playbin. The pipeline's bus is watched from the
// GLib main context the run loop spins, so every event is handled on the main
// thread.
//
// Item life: replacing the item drops the pipeline to NULL (flushing what
// the bus still holds), sets the URI and prerolls to PAUSED. The first
// ASYNC_DONE makes the item ready (duration known); then a waiting seek runs,
// or the pipeline goes to PLAYING when the rate asks for it. A seek is done
// at the first ASYNC_DONE posted after its event was made (message and event
// numbers come from one counter), whatever state change is still under way.
//
// Clock-aligned seeks: the pipeline runs on the system's real-time clock; for
// such a seek the pipeline's automatic base time is switched off, and once
// the new position has prerolled the base time is set so that running time
// zero (the seek's position) falls on the chosen wall-clock moment. Until
// such a seek lands the video sink shows no prerolled frame, so the first
// picture is the clock's.
//
// Looping: seeks are segment seeks ending at the item's duration; at each
// SEGMENT_DONE a non-flushing segment seek back to zero is sent at once from
// GStreamer's own thread, so the next loop follows without a flush or a new
// preroll and the running time (and so the clock's schedule) carries on. A
// probe on each sink's pad makes the running time of each loop start exactly
// where the last one ended (demuxers count from their last frame's start).

#include "Orbis/Media/Player.hpp"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/UI/DisplayBackend.hpp"

namespace orbis::media {

namespace {

std::mutex sinkMutex;
// Never destroyed: players on other threads may still read them while the process exits.
auto& videoSinkOverride = *new std::optional<std::string>;
auto& audioSinkOverride = *new std::optional<std::string>;

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

constexpr const char* headlessSink = "fakesink sync=true qos=true max-lateness=20000000";

std::string sinkDescription(const std::optional<std::string>& override, const char* variable, const char* displaySink) {
    if (override) return *override;
    if (const char* value = std::getenv(variable); value && *value) return value;
    return hasDisplay() ? displaySink : headlessSink;
}

// GStreamer is started once per process; false when it cannot start.
bool startGStreamer() {
    static const bool started = [] {
        GError* error = nullptr;
        bool ok = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
        // The automatic video sink tries every sink it knows; DirectFB's
        // crashes its own thread where it finds no frame buffer.
        if (ok) {
            if (GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), "dfbvideosink")) {
                gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
                gst_object_unref(feature);
            }
        }
        return ok;
    }();
    return started;
}

// A sink from its description; null, with the parser's reason, when it
// cannot be made.
GstElement* makeSink(const std::string& description, std::string* reason = nullptr) {
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (error) {
        if (reason) *reason = error->message;
        g_error_free(error);
        if (sink) gst_object_unref(sink);
        return nullptr;
    }
    return sink;
}

// The sink a description makes, or nullptr and why not in `problem`.
GstElement* makeCheckedSink(const char* output, const std::string& description, std::optional<Error>& problem) {
    if (!startGStreamer()) {
        problem = Error("orbis.media", 1, "The media framework is not available");
        return nullptr;
    }
    std::string reason;
    GstElement* sink = makeSink(description, &reason);
    if (!sink)
        problem = Error("orbis.media", 2,
                        std::string("The ") + output + " output \"" + description + "\" cannot be made" +
                            (reason.empty() ? "" : ": " + reason));
    return sink;
}

// The sink for one output: its description's, else the machine's default,
// else a fake one; never playbin's own choice, for the loop's probes are on
// the sinks made here.
GstElement* makeOutputSink(const std::string& description, const char* displaySink) {
    for (const std::string& candidate :
         {description, std::string(hasDisplay() ? displaySink : headlessSink), std::string(headlessSink)})
        if (GstElement* sink = makeSink(candidate)) return sink;
    return nullptr;
}

// What the pipeline's own threads share for looping; owned by the pipeline.
struct LoopState {
    std::atomic<bool> enabled{false};
    std::atomic<gint64> stop{-1};         // the loop's end, -1 for the stream's
    std::atomic<unsigned> generation{0};  // moves on at every flushing seek
    std::function<void()> onWrap;         // on the video sink's streaming thread
    // The sinks' pads, video first: the loop's seek goes upstream from the
    // first one that is linked.
    std::vector<GstPad*> sinkPads;
};

// The non-flushing seek back to the start at the end of each loop; none
// once a flushing seek has followed the loop's end.
struct LoopEnd {
    LoopState* loop;
    unsigned generation;
};

void seekToLoopStart(GstElement*, gpointer data) {
    const auto* end = static_cast<LoopEnd*>(data);
    LoopState* loop = end->loop;
    if (!loop->enabled || loop->generation != end->generation) return;
    const gint64 stop = loop->stop;
    GstEvent* seek =
        gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_SEGMENT, GST_SEEK_TYPE_SET, 0,
                           stop >= 0 ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE, stop >= 0 ? stop : GST_CLOCK_TIME_NONE);
    // Straight up from a sink, not through the pipeline, which holds its
    // state lock while the event travels: a paused pipeline whose queues
    // hold a whole short loop keeps the demuxer from taking the seek until
    // it plays, and going to play needs that lock.
    for (GstPad* pad : loop->sinkPads) {
        if (!gst_pad_is_linked(pad)) continue;
        gst_pad_push_event(pad, seek);
        return;
    }
    gst_event_unref(seek);
}

void freeLoopState(gpointer data) {
    auto* loop = static_cast<LoopState*>(data);
    for (GstPad* pad : loop->sinkPads) gst_object_unref(pad);
    delete loop;
}

GstBusSyncReply onBusSync(GstBus*, GstMessage* message, gpointer data) {
    auto* pipeline = static_cast<GstElement*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_SEGMENT_DONE && GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
        auto* loop = static_cast<LoopState*>(g_object_get_data(G_OBJECT(pipeline), "orbis-loop"));
        if (loop && loop->enabled)
            gst_element_call_async(pipeline, seekToLoopStart, new LoopEnd{loop, loop->generation},
                                   [](gpointer data) { delete static_cast<LoopEnd*>(data); });
    }
    return GST_BUS_PASS;
}

// Keeps a sink's running time continuous across loops: the first segment
// of a new loop starts a whole loop after the last loop started, where the
// last loop ended. A loop's segments (more than one where an edit list
// starts a track late) carry the number of the seek that started the loop;
// a new number is a new loop. Upstream's own bases cannot tell: a demuxer
// that counts a loop a frame short gives, after as many loops as the item
// has frames, the base this probe gave the loop before. The sink's quality
// reports go upstream in the running time the elements there know, which
// differs from the sink's by the sum of those corrections.
struct SegmentJoin {
    // Flushes come from the seeking thread, segments from the streaming one.
    std::mutex mutex;
    GstSegment last;     // as the sink got it
    guint32 seqnum = 0;  // of the last segment's event
    gint64 shift = 0;    // the sink's running time ahead of upstream's
    bool have = false;
    LoopState* loop = nullptr;
    bool video = false;
};

GstPadProbeReturn joinSegments(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* join = static_cast<SegmentJoin*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    auto replace = [&](GstEvent* replacement) {
        gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = replacement;
    };
    std::lock_guard lock(join->mutex);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_FLUSH_STOP:
            join->have = false;
            join->shift = 0;
            break;
        case GST_EVENT_QOS: {
            if (join->shift == 0) break;
            GstQOSType type;
            gdouble proportion;
            GstClockTimeDiff diff;
            GstClockTime timestamp;
            gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
            if (!GST_CLOCK_TIME_IS_VALID(timestamp) || static_cast<gint64>(timestamp) < join->shift) break;
            replace(gst_event_new_qos(type, proportion, diff, static_cast<GstClockTime>(timestamp - join->shift)));
            break;
        }
        case GST_EVENT_SEGMENT: {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (segment->format != GST_FORMAT_TIME) break;
            const guint32 seqnum = gst_event_get_seqnum(event);
            const GstSegment& last = join->last;
            const bool newLoop = join->have && last.format == GST_FORMAT_TIME && seqnum != join->seqnum;
            join->seqnum = seqnum;
            // A loop's stream ends where the loop does, whether its own data
            // ends earlier (a shorter sound: silence to the end) or is cut.
            const gint64 loopStop = join->loop->stop;
            std::optional<guint64> length;
            if (loopStop >= 0 && static_cast<guint64>(loopStop) >= last.time)
                length = static_cast<guint64>(loopStop) - last.time;
            else if (loopStop < 0 && GST_CLOCK_TIME_IS_VALID(last.stop) && last.stop >= last.start)
                length = last.stop - last.start;
            if (newLoop && length) {
                GstSegment joined;
                gst_segment_copy_into(segment, &joined);
                joined.base = last.base + static_cast<guint64>(*length / std::abs(last.rate));
                join->shift = static_cast<gint64>(joined.base - segment->base);
                replace(gst_event_new_segment(&joined));
                gst_segment_copy_into(&joined, &join->last);
                if (join->video && join->loop->onWrap) join->loop->onWrap();
            } else if (join->have && !newLoop && join->shift != 0) {
                // The same loop's next segment: on the same schedule.
                GstSegment again;
                gst_segment_copy_into(segment, &again);
                again.base = static_cast<guint64>(static_cast<gint64>(segment->base) + join->shift);
                replace(gst_event_new_segment(&again));
                gst_segment_copy_into(&again, &join->last);
            } else {
                gst_segment_copy_into(segment, &join->last);
                join->shift = 0;
                join->have = true;
            }
            break;
        }
        default:
            break;
    }
    return GST_PAD_PROBE_OK;
}

void addSegmentJoin(GstElement* sink, LoopState* loop, bool video) {
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    if (!pad) return;
    auto* join = new SegmentJoin;
    join->loop = loop;
    join->video = video;
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_EVENT_UPSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      joinSegments, join, [](gpointer data) {
                          auto* join = static_cast<SegmentJoin*>(data);
                          { std::lock_guard lock(join->mutex); }  // the last event is through
                          delete join;
                      });
    gst_object_unref(pad);
}

// Sets `show-preroll-frame` on every video sink inside `sink`.
void showPrerollFrame(GstElement* sink, bool show) {
    if (!sink) return;
    auto set = [show](GstElement* element) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "show-preroll-frame"))
            g_object_set(element, "show-preroll-frame", show ? TRUE : FALSE, nullptr);
    };
    if (!GST_IS_BIN(sink)) {
        set(sink);
        return;
    }
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        set(GST_ELEMENT(g_value_get_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}

bedrock::Value errorValue(const Error& error) {
    bedrock::Dictionary dictionary;
    dictionary["domain"] = bedrock::Value(error.domain());
    dictionary["code"] = bedrock::Value(static_cast<long long>(error.code()));
    dictionary["localizedDescription"] = bedrock::Value(error.localizedDescription());
    return bedrock::Value(std::move(dictionary));
}

MediaTime fromNanoseconds(gint64 ns) {
    return MediaTime::make(ns, 1000000000);
}

gint64 toNanoseconds(MediaTime time) {
    if (!time.isNumeric()) return 0;
    // value / timescale seconds, without overflowing for large values.
    const std::int64_t whole = time.value / time.timescale;
    const std::int64_t rest = time.value % time.timescale;
    return whole * GST_SECOND + rest * GST_SECOND / time.timescale;
}

}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t preferredTimescale) {
    if (!std::isfinite(seconds) || preferredTimescale <= 0) return invalid();
    return make(static_cast<std::int64_t>(std::llround(seconds * preferredTimescale)), preferredTimescale);
}

double MediaTime::seconds() const {
    if (!isNumeric()) return std::nan("");
    return static_cast<double>(value) / static_cast<double>(timescale);
}

std::optional<Error> errorFromUserInfo(const bedrock::Dictionary& userInfo) {
    const bedrock::Value* value = userInfo.find(PlayerItem::failedToPlayToEndTimeErrorKey);
    const bedrock::Dictionary* dictionary = value ? value->asDictionary() : nullptr;
    if (!dictionary) return std::nullopt;
    const bedrock::Value* domain = dictionary->find("domain");
    const bedrock::Value* code = dictionary->find("code");
    const bedrock::Value* description = dictionary->find("localizedDescription");
    if (!domain || !domain->asText() || !code || !code->asInteger() || !description || !description->asText())
        return std::nullopt;
    return Error(*domain->asText(), static_cast<long>(*code->asInteger()), *description->asText());
}

// --- status observations ---

struct Player::Observation::Entry {
    StatusObserver observer;
    bool active = true;
};

void Player::Observation::invalidate() {
    if (entry_) entry_->active = false;
    entry_.reset();
}

// --- the pipeline ---

struct Player::Impl : std::enable_shared_from_this<Player::Impl> {
    struct SeekRequest {
        gint64 position = 0;
        bool accurate = true;
        std::function<MediaTime(Date)> positionAt;  // set for a clock-aligned seek
        SeekCompletion completion;
        guint32 seqnum = 0;  // the seek event's
    };

    GstElement* pipeline = nullptr;
    // The video sink given to the pipeline, kept so that finding it takes
    // no pipeline lock (a sink that waits on the main thread while changing
    // state holds that lock).
    GstElement* videoSink = nullptr;
    GSource* busSource = nullptr;
    GstClock* clock = nullptr;

    std::shared_ptr<PlayerItem> item;
    float rate = 0;
    bool prerolled = false;
    bool failed = false;
    bool buffering = false;
    bool atEnd = false;
    bool loops = false;
    std::vector<std::string> missingDecoders;
    LoopState* loop = nullptr;  // owned by the pipeline
    GstState currentState = GST_STATE_NULL;

    std::optional<SeekRequest> waitingSeek;  // until the item has prerolled
    std::optional<SeekRequest> runningSeek;
    // The clock's schedule the item plays on, once an aligned seek landed.
    std::function<MediaTime(Date)> alignedTo;
    NotificationCenter::ObserverToken clockSet;
    Date alignedMoment;  // the wall-clock moment a running aligned seek aims at
    std::chrono::nanoseconds seekStartedAt{0};
    double seekLead = 0.25;  // seconds ahead a clock-aligned seek aims

    TimeControlStatus status = TimeControlStatus::paused;
    std::vector<std::shared_ptr<Observation::Entry>> observers;

    ~Impl() {
        if (busSource) {
            g_source_destroy(busSource);
            g_source_unref(busSource);
        }
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
        if (clock) gst_object_unref(clock);
        if (videoSink) gst_object_unref(videoSink);
    }

    void setUp() {
        if (!startGStreamer()) return;
        pipeline = gst_element_factory_make("playbin", nullptr);
        if (!pipeline) return;
        std::optional<std::string> video, audio;
        {
            std::lock_guard lock(sinkMutex);
            video = videoSinkOverride;
            audio = audioSinkOverride;
        }
        if (GstElement* sink =
                makeOutputSink(sinkDescription(video, "VITRINE_VIDEO_SINK", "autovideosink"), "autovideosink")) {
            g_object_set(pipeline, "video-sink", sink, nullptr);
            videoSink = GST_ELEMENT(gst_object_ref(sink));
            if (auto backend = ui::installedDisplayBackend()) backend->prepareVideoSink(videoSink);
        }
        GstElement* audioSink =
            makeOutputSink(sinkDescription(audio, "VITRINE_AUDIO_SINK", "autoaudiosink"), "autoaudiosink");
        if (audioSink) g_object_set(pipeline, "audio-sink", audioSink, nullptr);

        loop = new LoopState;
        g_object_set_data_full(G_OBJECT(pipeline), "orbis-loop", loop, freeLoopState);
        std::weak_ptr<Impl> weak = weak_from_this();
        loop->onWrap = [weak] {
            DispatchQueue::main().async([weak] {
                if (auto self = weak.lock()) self->wrapped();
            });
        };
        for (GstElement* sink : {videoSink, audioSink}) {
            if (!sink) continue;
            addSegmentJoin(sink, loop, sink == videoSink);
            if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) loop->sinkPads.push_back(pad);
        }

        // One clock for every pipeline, whatever sinks offer theirs: the
        // system's real-time clock, so that a base time names a wall-clock
        // moment, the same on every machine whose clock is set right.
        useNewClock();

        clockSet = NotificationCenter::defaultCenter().addObserver(Clock::systemClockDidChangeNotification, nullptr,
                                                                   DispatchQueue::main(), [weak](const Notification&) {
                                                                       if (auto self = weak.lock()) self->clockWasSet();
                                                                   });

        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_sync_handler(bus, onBusSync, pipeline, nullptr);
        busSource = gst_bus_create_watch(bus);
        g_source_set_callback(busSource, reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(&Impl::onBusMessage)),
                              this, nullptr);
        g_source_attach(busSource, g_main_context_default());
        gst_object_unref(bus);
    }

    static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        static_cast<Impl*>(data)->handle(message);
        return G_SOURCE_CONTINUE;
    }

    // --- item ---

    void replaceItem(std::shared_ptr<PlayerItem> newItem) {
        cancelSeeks();
        if (loop) loop->enabled = false;
        alignedTo = nullptr;
        missingDecoders.clear();
        if (pipeline) {
            // NULL rather than READY: after a failure only a full reset
            // leaves every element ready for the next item.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
            gst_bus_set_flushing(bus, TRUE);
            gst_bus_set_flushing(bus, FALSE);
            gst_object_unref(bus);
            gst_element_set_start_time(pipeline, 0);
        }
        currentState = GST_STATE_NULL;
        item = std::move(newItem);
        prerolled = false;
        failed = false;
        buffering = false;
        atEnd = false;
        if (item) {
            if (!pipeline) {
                fail(Error("orbis.media", 1, "The media framework is not available"));
            } else {
                const std::string uri = item->url().isFileURL() ? toFileURI(item->url()) : item->url().absoluteString();
                g_object_set(pipeline, "uri", uri.c_str(), nullptr);
                // Nothing shows before the first seek or the first frame
                // played: an aligned start would show frame zero first.
                showPrerollFrame(videoSink, false);
                if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
                    // The bus carries the reason; it arrives on the main loop.
                    failed = true;
                }
            }
        }
        updateStatus();
    }

    static std::string toFileURI(const URL& url) {
        gchar* uri = g_filename_to_uri(url.path().c_str(), nullptr, nullptr);
        std::string result = uri ? uri : url.absoluteString();
        g_free(uri);
        return result;
    }

    // --- rate ---

    void setRate(float newRate) {
        const bool wasPaused = rate == 0;
        rate = newRate;
        if (pipeline && item && prerolled && !failed && !runningSeek && !buffering) {
            if (rate > 0 && wasPaused) {
                if (atEnd) {
                    // Played to its end: playing again needs a seek; stay waiting.
                } else {
                    gst_element_set_state(pipeline, GST_STATE_PLAYING);
                }
            } else if (rate == 0 && !wasPaused) {
                pauseKeepingPosition();
            }
        }
        updateStatus();
    }

    void pauseKeepingPosition() {
        // With the base time held by an aligned seek, hand it back to the
        // pipeline so that it remembers where it paused.
        if (gst_element_get_start_time(pipeline) == GST_CLOCK_TIME_NONE) gst_element_set_start_time(pipeline, 0);
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
    }

    // --- seeking ---

    void requestSeek(SeekRequest request) {
        if (!item || failed || !pipeline) {
            finish(std::move(request.completion), false);
            return;
        }
        if (waitingSeek) finish(std::move(waitingSeek->completion), false);
        waitingSeek.reset();
        if (runningSeek) {
            finish(std::move(runningSeek->completion), false);
            runningSeek.reset();
        }
        if (!prerolled) {
            waitingSeek = std::move(request);
            updateStatus();
            return;
        }
        startSeek(std::move(request));
    }

    void startSeek(SeekRequest request) {
        seekStartedAt = Clock::current().uptime();
        alignedTo = nullptr;
        showPrerollFrame(videoSink, !request.positionAt);
        if (request.positionAt) {
            // Aim a little ahead, by how long seeks have been taking.
            alignedMoment = Clock::current().now().addingTimeInterval(seekLead);
            const MediaTime target = request.positionAt(alignedMoment);
            request.position = target.isNumeric() ? std::max<gint64>(0, toNanoseconds(target)) : 0;
            if (currentState == GST_STATE_PLAYING) gst_element_set_state(pipeline, GST_STATE_PAUSED);
            gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
        } else if (gst_element_get_start_time(pipeline) == GST_CLOCK_TIME_NONE) {
            gst_element_set_start_time(pipeline, 0);
        }
        // A looping item plays segments that end at its duration.
        const gint64 stop = loops ? loopStop() : -1;
        if (stop > 0 && request.position >= stop) request.position = 0;
        const auto flags = static_cast<GstSeekFlags>(
            GST_SEEK_FLAG_FLUSH | (loops ? GST_SEEK_FLAG_SEGMENT : 0) |
            (request.accurate ? GST_SEEK_FLAG_ACCURATE : (GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST)));
        GstEvent* event = gst_event_new_seek(1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, request.position,
                                             stop > 0 ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
                                             stop > 0 ? stop : GST_CLOCK_TIME_NONE);
        request.seqnum = gst_event_get_seqnum(event);
        if (loop) {
            ++loop->generation;
            loop->stop = stop;
            loop->enabled = loops;
        }
        runningSeek = std::move(request);
        atEnd = false;
        updateStatus();
        if (!gst_element_send_event(pipeline, event)) {
            auto completion = std::move(runningSeek->completion);
            runningSeek.reset();
            finish(std::move(completion), false);
            resumeAfterSeek();
        }
    }

    // The end of a loop: the item's duration in whole frames, or -1.
    gint64 loopStop() const {
        const MediaTime duration = item ? item->duration_ : MediaTime::invalid();
        return duration.isNumeric() && duration.value > 0 ? toNanoseconds(duration) : -1;
    }

    // Whether a fresh preroll stands where a plain seek asks to go (a
    // looping item needs its segment seek).
    bool standsAt(const SeekRequest& request) const {
        if (request.positionAt || loops) return false;
        gint64 position = -1;
        return gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position == request.position;
    }

    void seekLanded() {
        SeekRequest request = std::move(*runningSeek);
        runningSeek.reset();
        if (request.positionAt) {
            const double took = std::chrono::duration<double>(Clock::current().uptime() - seekStartedAt).count();
            // Aim next time at twice what this one took, within sane bounds.
            seekLead = std::clamp(2 * took, 0.05, 2.0);
            // Running time zero (the new position) on screen at the moment
            // aimed at, on the pipeline's clock.
            gst_element_set_base_time(pipeline, clockTime(alignedMoment));
            showPrerollFrame(videoSink, true);
            alignedTo = request.positionAt;
        }
        resumeAfterSeek();
        NotificationCenter::defaultCenter().post(PlayerItem::timeJumpedNotification, item);
        finish(std::move(request.completion), true);
    }

    // A wall-clock moment on the pipeline's clock. The system clock's date
    // is the real-time clock itself; another (a test's) is read beside it.
    GstClockTime clockTime(Date moment) const {
        double seconds;
        if (dynamic_cast<const SystemClock*>(&Clock::current())) {
            seconds = moment.timeIntervalSince1970();
        } else {
            const double ahead = moment.timeIntervalSince(Clock::current().now());
            seconds = static_cast<double>(gst_clock_get_time(clock)) / GST_SECOND + ahead;
        }
        return seconds <= 0 ? 0 : static_cast<GstClockTime>(std::llround(seconds * GST_SECOND));
    }

    // A loop began again (its first frame is next on the video sink).
    void wrapped() {
        if (!item || failed || !loops) return;
        NotificationCenter::defaultCenter().post(PlayerItem::didPlayToEndTimeNotification, item);
    }

    void setLoops(bool on) {
        loops = on;
        if (loop && !on) loop->enabled = false;
    }

    void resumeAfterSeek() {
        if (rate > 0 && !buffering && !atEnd) gst_element_set_state(pipeline, GST_STATE_PLAYING);
        updateStatus();
    }

    // A clock of its own on the system's real-time clock. A clock never
    // runs back, so after the wall clock was set back only a new one reads
    // the new time; the pipeline takes it at its next start.
    void useNewClock() {
        if (clock) gst_object_unref(clock);
        clock = GST_CLOCK(g_object_new(GST_TYPE_SYSTEM_CLOCK, "clock-type", GST_CLOCK_TYPE_REALTIME, nullptr));
        gst_object_ref_sink(clock);
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
        gst_element_set_clock(pipeline, clock);  // a running pipeline keeps its clock otherwise
    }

    // The pipeline's clock is the wall clock: once it is set, what plays
    // is timed anew on a new clock (ahead, every frame would be late; back,
    // the picture would hold until the clock caught up).
    void clockWasSet() {
        if (!pipeline) return;
        useNewClock();
        if (!item || failed || !prerolled || rate == 0 || runningSeek || waitingSeek) return;
        if (currentState == GST_STATE_PLAYING) gst_element_set_state(pipeline, GST_STATE_PAUSED);
        SeekRequest request;
        if (alignedTo) {
            request.positionAt = alignedTo;
        } else {
            gint64 position = 0;
            if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) || position < 0) position = 0;
            request.position = position;
        }
        startSeek(std::move(request));
    }

    void cancelSeeks() {
        if (waitingSeek) finish(std::move(waitingSeek->completion), false);
        if (runningSeek) finish(std::move(runningSeek->completion), false);
        waitingSeek.reset();
        runningSeek.reset();
    }

    static void finish(SeekCompletion completion, bool finished) {
        if (!completion) return;
        DispatchQueue::main().async([completion = std::move(completion), finished] { completion(finished); });
    }

    // --- bus ---

    void handle(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ASYNC_DONE:
                if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) asyncDone(gst_message_get_seqnum(message));
                break;
            case GST_MESSAGE_SEGMENT_DONE:
                // Without video no sink marks the wrap; the end of the data does.
                if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline) && loops && !hasVideo()) wrapped();
                break;
            case GST_MESSAGE_ELEMENT:
                noteMissingDecoder(message);
                break;
            case GST_MESSAGE_STATE_CHANGED:
                if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
                    GstState oldState, newState, pending;
                    gst_message_parse_state_changed(message, &oldState, &newState, &pending);
                    currentState = newState;
                    updateStatus();
                }
                break;
            case GST_MESSAGE_EOS:
                endOfItem();
                break;
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gchar* debug = nullptr;
                gst_message_parse_error(message, &error, &debug);
                Error value(error ? g_quark_to_string(error->domain) : "orbis.media", error ? error->code : 0,
                            error && error->message ? error->message : "Playback failed");
                if (!missingDecoders.empty()) {
                    std::string names;
                    for (const auto& name : missingDecoders) names += (names.empty() ? "" : ", ") + name;
                    value = Error("orbis.media", 4, "No decoder for this file: " + names);
                }
                if (error) g_error_free(error);
                g_free(debug);
                fail(value);
                break;
            }
            case GST_MESSAGE_DURATION_CHANGED:
                // Demuxers revise the duration while they play; an item keeps
                // the one it prerolled with, unless that was not known.
                if (prerolled && !item->duration_.isValid()) readDuration();
                break;
            case GST_MESSAGE_BUFFERING: {
                gint percent = 100;
                gst_message_parse_buffering(message, &percent);
                bufferingChanged(percent);
                break;
            }
            default:
                break;
        }
    }

    void asyncDone(guint32 seqnum) {
        if (!item || failed) return;
        if (!prerolled) {
            prerolled = true;
            readDuration();
            item->status_ = PlayerItemStatus::readyToPlay;
            if (waitingSeek) {
                SeekRequest request = std::move(*waitingSeek);
                waitingSeek.reset();
                if (standsAt(request)) {
                    // The preroll shows the asked frame already: the seek
                    // lands without flushing and decoding it again.
                    runningSeek = std::move(request);
                    seekLanded();
                } else {
                    startSeek(std::move(request));
                }
            } else {
                resumeAfterSeek();
            }
            return;
        }
        // An ASYNC_DONE made before the seek's event is an older one.
        if (runningSeek && gst_util_seqnum_compare(seqnum, runningSeek->seqnum) > 0) seekLanded();
    }

    // The picture's length in whole frames when the video has a fixed frame
    // rate, else the container's duration: clock arithmetic needs one value
    // per file, the same on every machine, and a loop exactly as long as its
    // frames. The container counts its longest track, and a sound often
    // runs a little past the picture.
    void readDuration() {
        gint64 duration = 0;
        if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) && duration >= 0) {
            if (const auto rate = videoFrameRate()) {
                const guint64 frameNanoseconds = static_cast<guint64>(rate->second) * GST_SECOND;
                auto toFrames = [&](guint64 length) {
                    return gst_util_uint64_scale_round(length, static_cast<guint64>(rate->first), frameNanoseconds);
                };
                guint64 frames = toFrames(static_cast<guint64>(duration));
                if (const auto picture = videoStreamEnd()) frames = std::min(frames, toFrames(*picture));
                if (frames > 0)
                    duration = static_cast<gint64>(
                        gst_util_uint64_scale_round(frames, frameNanoseconds, static_cast<guint64>(rate->first)));
            }
            item->duration_ = fromNanoseconds(duration);
        } else {
            GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
            gboolean seekable = TRUE;
            if (gst_element_query(pipeline, query))
                gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
            gst_query_unref(query);
            item->duration_ = seekable ? MediaTime::invalid() : MediaTime::positiveInfinity();
        }
    }

    // A missing-plugin message names what the file needs and nothing here
    // decodes; the error that follows it reports it.
    void noteMissingDecoder(GstMessage* message) {
        const GstStructure* structure = gst_message_get_structure(message);
        if (!structure || !gst_structure_has_name(structure, "missing-plugin")) return;
        const gchar* name = gst_structure_get_string(structure, "name");
        const gchar* detail = gst_structure_get_string(structure, "detail");
        std::string what = name ? name : detail ? detail : "an unknown plug-in";
        if (std::find(missingDecoders.begin(), missingDecoders.end(), what) == missingDecoders.end())
            missingDecoders.push_back(std::move(what));
    }

    // Where the video stream ends in the item's time: the stop of the
    // segment its demuxer prerolled it with (the video track's own length),
    // when it has one.
    std::optional<guint64> videoStreamEnd() const {
        GstPad* pad = videoSink ? gst_element_get_static_pad(videoSink, "sink") : nullptr;
        if (!pad) return std::nullopt;
        std::optional<guint64> end;
        if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (segment->format == GST_FORMAT_TIME && GST_CLOCK_TIME_IS_VALID(segment->stop) &&
                segment->stop > segment->start) {
                const guint64 stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, segment->stop);
                if (stream != GST_CLOCK_TIME_NONE && stream > 0) end = stream;
            }
            gst_event_unref(event);
        }
        gst_object_unref(pad);
        return end;
    }

    bool hasVideo() const {
        gint streams = 0;
        g_object_get(pipeline, "n-video", &streams, nullptr);
        return streams > 0;
    }

    // The frame rate (numerator, denominator) of the video being played,
    // when it has a fixed one.
    std::optional<std::pair<int, int>> videoFrameRate() {
        GstPad* pad = nullptr;
        g_signal_emit_by_name(pipeline, "get-video-pad", 0, &pad);
        if (!pad) return std::nullopt;
        std::optional<std::pair<int, int>> rate;
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            int numerator = 0, denominator = 0;
            if (gst_caps_get_size(caps) > 0 &&
                gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &numerator, &denominator) &&
                numerator > 0 && denominator > 0)
                rate.emplace(numerator, denominator);
            gst_caps_unref(caps);
        }
        gst_object_unref(pad);
        return rate;
    }

    void endOfItem() {
        if (!item || failed) return;
        if (loops && rate > 0) {
            // Played without a segment seek: start the loop with one.
            NotificationCenter::defaultCenter().post(PlayerItem::didPlayToEndTimeNotification, item);
            SeekRequest request;
            request.position = 0;
            startSeek(std::move(request));
            return;
        }
        // As the platform does at an item's end: the player pauses there.
        atEnd = true;
        rate = 0;
        pauseKeepingPosition();
        updateStatus();
        NotificationCenter::defaultCenter().post(PlayerItem::didPlayToEndTimeNotification, item);
    }

    void fail(const Error& error) {
        // One failure per item: elements may report more than one error.
        if (!item || item->status_ == PlayerItemStatus::failed) return;
        failed = true;
        cancelSeeks();
        if (loop) loop->enabled = false;
        if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
        currentState = GST_STATE_NULL;
        item->status_ = PlayerItemStatus::failed;
        item->error_ = error;
        PlayerItemErrorLogEvent event;
        event.statusCode = error.code();
        event.domain = error.domain();
        event.comment = error.localizedDescription();
        event.date = Clock::current().now();
        event.uri = item->url().absoluteString();
        item->errorLog_.push_back(std::move(event));
        updateStatus();
        auto keep = item;
        NotificationCenter::defaultCenter().post(PlayerItem::newErrorLogEntryNotification, keep);
        bedrock::Dictionary userInfo;
        userInfo[PlayerItem::failedToPlayToEndTimeErrorKey] = errorValue(error);
        NotificationCenter::defaultCenter().post(PlayerItem::failedToPlayToEndTimeNotification, keep,
                                                 std::move(userInfo));
    }

    void bufferingChanged(int percent) {
        if (!item || failed) return;
        if (percent < 100 && !buffering) {
            buffering = true;
            if (currentState == GST_STATE_PLAYING) {
                gst_element_set_state(pipeline, GST_STATE_PAUSED);
                NotificationCenter::defaultCenter().post(PlayerItem::playbackStalledNotification, item);
            }
            updateStatus();
        } else if (percent >= 100 && buffering) {
            buffering = false;
            if (prerolled && !runningSeek) resumeAfterSeek();
            updateStatus();
        }
    }

    // --- status ---

    void updateStatus() {
        TimeControlStatus next;
        if (rate == 0) {
            next = TimeControlStatus::paused;
        } else if (item && !failed && prerolled && !runningSeek && !waitingSeek && !buffering &&
                   currentState == GST_STATE_PLAYING) {
            next = TimeControlStatus::playing;
        } else {
            next = TimeControlStatus::waitingToPlayAtSpecifiedRate;
        }
        if (next == status) return;
        const TimeControlStatus old = status;
        status = next;
        auto current = observers;  // an observer may add or end observations
        for (const auto& entry : current)
            if (entry->active) entry->observer(old, next);
        std::erase_if(observers, [](const auto& entry) { return !entry->active; });
    }
};

// --- the public face ---

void* Player::videoSinkElement() const {
    return impl_->videoSink;
}

void Player::setSinkDescriptions(std::optional<std::string> video, std::optional<std::string> audio) {
    std::lock_guard lock(sinkMutex);
    videoSinkOverride = std::move(video);
    audioSinkOverride = std::move(audio);
}

std::string Player::videoSinkDescription() {
    std::optional<std::string> video;
    {
        std::lock_guard lock(sinkMutex);
        video = videoSinkOverride;
    }
    return sinkDescription(video, "VITRINE_VIDEO_SINK", "autovideosink");
}

std::string Player::audioSinkDescription() {
    std::optional<std::string> audio;
    {
        std::lock_guard lock(sinkMutex);
        audio = audioSinkOverride;
    }
    return sinkDescription(audio, "VITRINE_AUDIO_SINK", "autoaudiosink");
}

std::optional<Error> Player::checkAudioOutput() {
    std::optional<Error> problem;
    if (GstElement* sink = makeCheckedSink("audio", audioSinkDescription(), problem))
        gst_object_unref(gst_object_ref_sink(sink));
    return problem;
}

std::optional<Error> Player::checkVideoOutput() {
    const std::string description = videoSinkDescription();
    std::optional<Error> problem;
    GstElement* sink = makeCheckedSink("video", description, problem);
    if (!sink) return problem;
    gst_object_ref_sink(sink);
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(sink, bus);
    if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        std::string reason = "it cannot be opened";
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            if (error) {
                reason = error->message;
                g_error_free(error);
            }
            gst_message_unref(message);
        }
        problem = Error("orbis.media", 3, "The video output \"" + description + "\" cannot be opened: " + reason);
    } else {
        // An automatic sink that found no working output stands in with a
        // fake one, which shows nothing.
        bool stoodIn = false;
        GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(sink));
        GValue item = G_VALUE_INIT;
        while (!stoodIn && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            const gchar* parent = nullptr;
            if (GstObject* owner = gst_object_get_parent(GST_OBJECT(element))) {
                GstElementFactory* ownerFactory = gst_element_get_factory(GST_ELEMENT(owner));
                parent = ownerFactory ? GST_OBJECT_NAME(ownerFactory) : nullptr;
                gst_object_unref(owner);
            }
            stoodIn = factory && g_strcmp0(GST_OBJECT_NAME(factory), "fakesink") == 0 &&
                      g_strcmp0(parent, "autovideosink") == 0;
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(elements);
        if (stoodIn)
            problem = Error("orbis.media", 3, "The video output \"" + description + "\" found no display to show on");
    }
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_element_set_bus(sink, nullptr);
    gst_object_unref(bus);
    gst_object_unref(sink);
    return problem;
}

Player::Player() : impl_(std::make_shared<Impl>()) {
    impl_->setUp();
}

Player::Player(std::shared_ptr<PlayerItem> item) : Player() {
    replaceCurrentItem(std::move(item));
}

Player::~Player() {
    impl_->cancelSeeks();
}

std::shared_ptr<PlayerItem> Player::currentItem() const {
    return impl_->item;
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    impl_->replaceItem(std::move(item));
}

void Player::play() {
    impl_->setRate(1);
}

void Player::setLoops(bool loops) {
    impl_->setLoops(loops);
}

bool Player::loops() const {
    return impl_->loops;
}

void Player::pause() {
    impl_->setRate(0);
}

float Player::rate() const {
    return impl_->rate;
}

TimeControlStatus Player::timeControlStatus() const {
    return impl_->status;
}

MediaTime Player::currentTime() const {
    if (!impl_->item || !impl_->pipeline || !impl_->prerolled) return MediaTime::zero();
    gint64 position = 0;
    if (!gst_element_query_position(impl_->pipeline, GST_FORMAT_TIME, &position) || position < 0)
        return MediaTime::zero();
    return fromNanoseconds(position);
}

std::optional<MediaTime> Player::displayedFrameTime() const {
    if (!impl_->item || !impl_->pipeline) return std::nullopt;
    GstSample* sample = nullptr;
    g_object_get(impl_->pipeline, "sample", &sample, nullptr);
    if (!sample) return std::nullopt;
    std::optional<MediaTime> result;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer)) {
        guint64 position = GST_BUFFER_PTS(buffer);
        if (segment && segment->format == GST_FORMAT_TIME) {
            const guint64 stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, position);
            if (stream != GST_CLOCK_TIME_NONE) position = stream;
        }
        result = fromNanoseconds(static_cast<gint64>(position));
    }
    gst_sample_unref(sample);
    return result;
}

void Player::seek(MediaTime to, SeekCompletion completion) {
    // The platform's default tolerance lets a seek land on a key frame.
    seek(to, MediaTime::positiveInfinity(), MediaTime::positiveInfinity(), std::move(completion));
}

void Player::seek(MediaTime to, MediaTime toleranceBefore, MediaTime toleranceAfter, SeekCompletion completion) {
    Impl::SeekRequest request;
    request.position = to.isNumeric() ? std::max<gint64>(0, toNanoseconds(to)) : 0;
    request.accurate = (toleranceBefore.isNumeric() && toleranceBefore.value == 0) &&
                       (toleranceAfter.isNumeric() && toleranceAfter.value == 0);
    request.completion = std::move(completion);
    impl_->requestSeek(std::move(request));
}

void Player::seekAligned(std::function<MediaTime(Date)> positionAt, SeekCompletion completion) {
    Impl::SeekRequest request;
    request.positionAt = std::move(positionAt);
    request.completion = std::move(completion);
    impl_->requestSeek(std::move(request));
}

Player::Observation Player::observeTimeControlStatus(bool initial, StatusObserver observer) {
    auto entry = std::make_shared<Observation::Entry>();
    entry->observer = std::move(observer);
    impl_->observers.push_back(entry);
    if (initial) entry->observer(impl_->status, impl_->status);
    return Observation(entry);
}

}  // namespace orbis::media
