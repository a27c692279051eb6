#include "Vitrine/Shell/DemoContent.hpp"

#include <gst/gst.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "Orbis/UserDefaults.hpp"
#include "Stowage/ManagedObjectID.hpp"
#include "Vitrine/Shell/ManagedContent.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"

namespace vitrine {

namespace fs = std::filesystem;

fs::path ensureDemoClip(const fs::path& folder) {
    const fs::path clip = folder / "vitrine-demo.webm";
    std::error_code error;
    if (fs::is_regular_file(clip, error)) return clip;
    // The content folder and its files are the service user's alone.
    if (fs::create_directories(folder, error)) fs::permissions(folder, fs::perms::owner_all, error);
    const fs::path partial = folder / ("vitrine-demo.webm." + std::to_string(getpid()) + ".part");

    if (!gst_init_check(nullptr, nullptr, nullptr)) throw std::runtime_error("GStreamer does not start");
    // Six seconds of colour bars at 640x360, 25 frames a second; a key frame
    // every second keeps the loop's seek to zero quick.
    GstElement* pipeline = gst_pipeline_new("demo-clip");
    GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* encoder = gst_element_factory_make("vp8enc", nullptr);
    GstElement* muxer = gst_element_factory_make("webmmux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!pipeline || !source || !filter || !encoder || !muxer || !sink) {
        for (GstElement* element : {pipeline, source, filter, encoder, muxer, sink}) {
            if (element) gst_object_unref(element);
        }
        throw std::runtime_error("the GStreamer elements for the demo clip are missing");
    }
    g_object_set(source, "num-buffers", 150, "pattern", 0 /* colour bars */, nullptr);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, 640, "height", G_TYPE_INT, 360, "framerate",
                                        GST_TYPE_FRACTION, 25, 1, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(encoder, "deadline", static_cast<gint64>(1), "keyframe-max-dist", 25, nullptr);
    g_object_set(sink, "location", partial.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, filter, encoder, muxer, sink, nullptr);
    const bool linked = gst_element_link_many(source, filter, encoder, muxer, sink, nullptr);
    bool ok = false;
    if (linked) {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message) gst_message_unref(message);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    gst_object_unref(pipeline);
    if (!ok) {
        fs::remove(partial, error);
        throw std::runtime_error("the demo clip pipeline failed");
    }
    fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, error);
    fs::rename(partial, clip);
    return clip;
}

DemoContentManager::DemoContentManager(fs::path clip) : clip_(std::move(clip)) {
    // The demo item is the selection, so the attract loop plays at once.
    auto& defaults = orbis::UserDefaults::standard();
    if (!defaults.string("SelectedVideo")) defaults.set("SelectedVideo", std::string(itemID));
}

DemoContentManager::~DemoContentManager() = default;

std::vector<VideoItem> DemoContentManager::videoItems() const {
    VideoItem item(itemID);
    item.label = "Vitrine demo";
    return {item};
}

void DemoContentManager::setScreensaver(const std::shared_ptr<ScreensaverViewController>& screensaver) {
    if (screensaver_.lock() == screensaver) return;
    screensaver_ = screensaver;
    if (!screensaver) return;
    statusObservation_ = logAttractLoopPlayback(screensaver);
    screensaver->play(stowage::ManagedObjectID("demo", "VideoFile", 1, false), clip_, PlaybackOptions{});
}

}  // namespace vitrine
