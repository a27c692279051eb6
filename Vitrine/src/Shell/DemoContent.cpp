#include "Vitrine/Shell/DemoContent.hpp"

#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "Orbis/DurableFile.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Stowage/ManagedObjectID.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Shell/ManagedContent.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"

namespace vitrine {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kHeaderID = 0x1A45DFA3;
constexpr std::uint64_t kDocTypeID = 0x4282;
constexpr std::uint64_t kSegmentID = 0x18538067;

// An EBML number at `at` in `bytes`, moving `at` past it: an element's ID
// keeps its length marker, a size does not. nullopt where it is not one.
std::optional<std::uint64_t> readNumber(std::string_view bytes, std::size_t& at, bool id) {
    if (at >= bytes.size()) return std::nullopt;
    const auto first = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 1;
    while (length <= 8 && !(first & (0x80u >> (length - 1)))) ++length;
    if (length > 8 || at + length > bytes.size()) return std::nullopt;
    std::uint64_t value = id ? first : first & (0xFFu >> length);
    for (std::size_t i = 1; i < length; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    at += length;
    return value;
}

// Why the clip cannot be played, or "" when it can: a WebM header, then a
// segment that, at the size the header gives it, ends where the file ends.
// A clip cut short or never written (a power cut on a disk that kept its name
// but not its bytes) fails; only a few bytes are read.
std::string clipDamage(const fs::path& clip) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(clip, error);
    if (error) return error.message();
    if (size == 0) return "it is empty";
    std::ifstream file(clip, std::ios::binary);
    std::string head(static_cast<std::size_t>(std::min<std::uintmax_t>(size, 4096)), '\0');
    if (!file.read(head.data(), static_cast<std::streamsize>(head.size()))) return "it cannot be read";
    std::size_t at = 0;
    const auto headerID = readNumber(head, at, true);
    const auto headerSize = readNumber(head, at, false);
    if (headerID != kHeaderID || !headerSize || *headerSize > head.size() - at) return "it is not WebM";
    const std::size_t headerEnd = at + static_cast<std::size_t>(*headerSize);
    bool webm = false;
    while (at < headerEnd) {
        const auto id = readNumber(head, at, true);
        const auto length = readNumber(head, at, false);
        if (!id || !length || *length > headerEnd - at) return "it is not WebM";
        const std::string_view value = std::string_view(head).substr(at, static_cast<std::size_t>(*length));
        if (*id == kDocTypeID) webm = value.substr(0, value.find('\0')) == "webm";
        at += static_cast<std::size_t>(*length);
    }
    const auto segmentID = readNumber(head, at, true);
    const auto segmentSize = readNumber(head, at, false);
    if (!webm || segmentID != kSegmentID || !segmentSize) return "it is not WebM";
    if (*segmentSize != size - at)
        return "it holds " + std::to_string(size - at) + " bytes of a segment of " + std::to_string(*segmentSize);
    return "";
}

}  // namespace

fs::path ensureDemoClip(const fs::path& folder) {
    const fs::path clip = folder / "vitrine-demo.webm";
    std::error_code error;
    if (fs::is_regular_file(clip, error)) {
        const std::string damage = clipDamage(clip);
        if (damage.empty()) return clip;
        logger().error("The demo clip cannot be played: it is made again.",
                       bedrock::Dictionary{{"file", clip.string()}, {"reason", damage}});
    }
    // The content folder and its files are the service user's alone.
    if (fs::create_directories(folder, error)) fs::permissions(folder, fs::perms::owner_all, error);
    // What a start ended while making the clip left (one start runs per data root).
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(clip.filename().string() + ".") && name.ends_with(".part")) fs::remove(it->path(), error);
    }
    error.clear();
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
    // Named only once its bytes are on the disk.
    if (const std::error_code renamed = orbis::renameDurably(partial, clip)) {
        fs::remove(partial, error);
        throw std::system_error(renamed, "the demo clip cannot be stored");
    }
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
