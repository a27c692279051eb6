#include "MediaClip.hpp"

#include <gst/gst.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace vitrine::testing {

std::filesystem::path makeTestClip(const ClipSpec& spec) {
    namespace fs = std::filesystem;
    const int frames = static_cast<int>(std::lround(spec.seconds * spec.framesPerSecond / spec.frameRateDenominator));
    const std::string rate = std::to_string(spec.framesPerSecond) +
                             (spec.frameRateDenominator == 1 ? "" : "_" + std::to_string(spec.frameRateDenominator));
    const fs::path folder = fs::temp_directory_path() / "vitrine-test-clips";
    const fs::path clip =
        folder / ("clip-" + std::to_string(frames) + "f-" + rate + "fps-" + std::to_string(spec.width) + "x" +
                  std::to_string(spec.height) + (spec.scroll ? "-s" + std::to_string(spec.scroll) : "") + ".webm");
    std::error_code ignored;
    if (fs::exists(clip, ignored)) return clip;
    fs::create_directories(folder, ignored);
    const fs::path partial = folder / (clip.filename().string() + "." + std::to_string(getpid()) + ".part");

    if (!gst_init_check(nullptr, nullptr, nullptr)) throw std::runtime_error("GStreamer does not start");
    // Every frame a key frame, so that a seek lands at once anywhere.
    const std::string description =
        "videotestsrc num-buffers=" + std::to_string(frames) +
        " pattern=smpte horizontal-speed=" + std::to_string(spec.scroll) +
        " ! video/x-raw,width=" + std::to_string(spec.width) + ",height=" + std::to_string(spec.height) +
        ",framerate=" + std::to_string(spec.framesPerSecond) + "/" + std::to_string(spec.frameRateDenominator) +
        " ! vp8enc deadline=1 keyframe-max-dist=1 ! webmmux ! filesink location=\"" + partial.string() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        std::string message = error->message;
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        throw std::runtime_error("cannot build the clip pipeline: " + message);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok) throw std::runtime_error("the clip pipeline failed");
    fs::rename(partial, clip);
    return clip;
}

}  // namespace vitrine::testing
