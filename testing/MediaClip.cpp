/*
 * Turns a ClipSpec into a GStreamer pipeline description, runs it to its end and gives back the
 * path of the finished file. makeTestClip first works out the cached name and returns at once when
 * that file exists; otherwise it joins a source, the encoder and muxer chain from encoding, with a
 * tone where the format has sound, and a file sink. The pipeline writes under a name of its own
 * process and is renamed after end of stream, so a clip that failed halfway is never found under
 * the cached name.
 */
#include "MediaClip.hpp"

#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace vitrine::testing {

namespace {

// The first AAC encoder this machine has.
std::string aacEncoder() {
    for (const char* name : {"avenc_aac", "voaacenc", "fdkaacenc"}) {
        // The lookup returns a reference that has to be dropped; the name alone is kept. It needs
        // GStreamer initialised, which makeTestClip does before it builds a description.
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
            gst_object_unref(factory);
            return name;
        }
    }
    throw std::runtime_error("no AAC encoder is installed");
}

const char* extension(ClipFormat format) {
    switch (format) {
        case ClipFormat::mp4H264AAC:
            return ".mp4";
        case ClipFormat::m4aAAC:
            return ".m4a";
        case ClipFormat::movHEVC:
            return ".mov";
        case ClipFormat::webmVP8:
            break;
    }
    return ".webm";
}

// An AAC tone of `samples` at 48 kHz, in buffers that divide it, `delay`
// seconds late.
std::string tone(long samples, double delay) {
    // The length must come out exact, so the buffer size is a common divisor: 96000 samples give
    // 200 buffers of 480, and 1000 samples give 25 buffers of 40.
    const long perBuffer = std::max(1L, std::gcd(samples, 480L));
    return "audiotestsrc num-buffers=" + std::to_string(samples / perBuffer) +
           " samplesperbuffer=" + std::to_string(perBuffer) +
           " timestamp-offset=" + std::to_string(std::llround(delay * 1e9)) +
           " ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! " + aacEncoder() + " ! aacparse";
}

// The encoder and muxer after the raw video; the muxer is named "mux". WebM
// has every frame a key frame, so that a seek lands at once anywhere; H.264
// and HEVC a key frame every second, as delivered content has.
std::string encoding(const ClipSpec& spec, double seconds) {
    // The division is a whole one, so 30000/1001 gives a key frame every 29 frames; rates below
    // one frame a second are raised to 1.
    const std::string keyFrames =
        " key-int-max=" + std::to_string(std::max(1, spec.framesPerSecond / spec.frameRateDenominator));
    switch (spec.format) {
        case ClipFormat::mp4H264AAC: {
            const long samples = std::lround(spec.soundSeconds.value_or(seconds) * 48000);
            // The zerolatency tuning switches B-frames off, so the B-frame variant goes without it
            // and asks for the high profile, since baseline has none.
            const std::string video = spec.bFrames > 0
                                          ? "x264enc speed-preset=ultrafast bframes=" + std::to_string(spec.bFrames) +
                                                " key-int-max=50 ! video/x-h264,profile=high"
                                          : "x264enc speed-preset=ultrafast tune=zerolatency" + keyFrames;
            if (samples <= 0) return video + " ! h264parse ! mp4mux name=mux";
            // The closing "mux." links the tone into the muxer as a second stream; makeTestClip
            // then opens another chain from the same name to the file.
            return video + " ! h264parse ! mp4mux name=mux " + tone(samples, spec.soundDelay) + " ! mux.";
        }
        case ClipFormat::movHEVC:
            return "x265enc speed-preset=ultrafast tune=zerolatency log-level=error" + keyFrames +
                   " ! h265parse ! qtmux name=mux";
        case ClipFormat::m4aAAC:
        case ClipFormat::webmVP8:
            // Sound alone does not come through here: makeTestClip builds that pipeline itself.
            break;
    }
    return "vp8enc deadline=1 keyframe-max-dist=1 ! webmmux name=mux";
}

}  // namespace

std::filesystem::path makeTestClip(const ClipSpec& spec) {
    namespace fs = std::filesystem;
    // Rounded to whole frames: 2 s at 30000/1001 is 59.94, so 60 frames.
    const int frames = static_cast<int>(std::lround(spec.seconds * spec.framesPerSecond / spec.frameRateDenominator));
    // A fraction is written as 30000_1001, because a slash would split the file name.
    const std::string rate = std::to_string(spec.framesPerSecond) +
                             (spec.frameRateDenominator == 1 ? "" : "_" + std::to_string(spec.frameRateDenominator));
    const fs::path folder = fs::temp_directory_path() / "vitrine-test-clips";
    // The default spec gives clip-60f-30fps-64x48.webm. A parameter that changes the content must
    // show in this name, or two different clips would share one file. A sound length of 0 adds
    // "-a0" and so stays apart from an unset one.
    const fs::path clip =
        folder / ("clip-" + std::to_string(frames) + "f-" + rate + "fps-" + std::to_string(spec.width) + "x" +
                  std::to_string(spec.height) + (spec.scroll ? "-s" + std::to_string(spec.scroll) : "") +
                  (spec.soundSeconds ? "-a" + std::to_string(std::lround(*spec.soundSeconds * 48000)) : "") +
                  (spec.soundDelay > 0 ? "-d" + std::to_string(std::lround(spec.soundDelay * 48000)) : "") +
                  (spec.bFrames ? "-b" + std::to_string(spec.bFrames) : "") + extension(spec.format));
    std::error_code ignored;
    if (fs::exists(clip, ignored)) return clip;
    fs::create_directories(folder, ignored);
    const fs::path partial = folder / (clip.filename().string() + "." + std::to_string(getpid()) + ".part");

    if (!gst_init_check(nullptr, nullptr, nullptr)) throw std::runtime_error("GStreamer does not start");
    // Taken from the rounded frame count, so that the tone ends with the picture: 60 frames at
    // 30000/1001 last 2.002 s, or 96096 samples.
    const double seconds = static_cast<double>(frames) * spec.frameRateDenominator / spec.framesPerSecond;
    // With no picture there must be some sound, so a length of 0 still makes one sample.
    const std::string source =
        spec.format == ClipFormat::m4aAAC
            ? tone(std::max(1L, std::lround(spec.soundSeconds.value_or(seconds) * 48000)), spec.soundDelay) +
                  " ! mp4mux name=mux"
            : "videotestsrc num-buffers=" + std::to_string(frames) +
                  " pattern=smpte horizontal-speed=" + std::to_string(spec.scroll) +
                  " ! video/x-raw,format=I420,width=" + std::to_string(spec.width) +
                  ",height=" + std::to_string(spec.height) + ",framerate=" + std::to_string(spec.framesPerSecond) +
                  "/" + std::to_string(spec.frameRateDenominator) + " ! " + encoding(spec, seconds);
    const std::string description = source + " mux. ! filesink location=\"" + partial.string() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // The parser can report an error and still return a pipeline, so both are released, after the
    // message has been copied.
    if (error) {
        std::string message = error->message;
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        throw std::runtime_error("cannot build the clip pipeline: " + message);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits without a main loop and drops other kinds of message; null means that the minute ran
    // out.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    std::string reason = message ? "" : ": it did not end within a minute";
    if (message && !ok) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        if (failure) {
            reason = std::string(": ") + failure->message;
            g_error_free(failure);
        }
    }
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    // The pipeline has to be in the NULL state before its last reference goes; this also closes
    // the file ahead of the rename.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok) {
        fs::remove(partial, ignored);
        throw std::runtime_error("the clip pipeline failed" + reason);
    }
    // Both names are in one folder, so the rename replaces in one step. When two processes make
    // the same clip, the later one puts an equal file over the first.
    fs::rename(partial, clip);
    return clip;
}

}  // namespace vitrine::testing
