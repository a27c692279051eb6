// The video's frame rate in the display back-end's window with views drawn
// over it: an X server of its own (Xvfb), a full-screen player layer playing a
// clip at its own rate, and above it a panel of rows with a spinning activity
// indicator (so the views are drawn again at every frame of the display).
// Reports the frames the video sink rendered and dropped, the video's frame
// rate and the frames the views were drawn in.
//
//   vitrine_display_bench [--seconds 30] [--fps 30] [--width 1280] [--height 720] [--no-overlay]
//
// Run on demand; not part of CI.
#include <gst/gst.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Lumen/Display.hpp"
#include "MediaClip.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/Media/PlayerLayer.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UI/ActivityIndicatorView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Orbis/UI/ViewController.hpp"
#include "Orbis/URL.hpp"
#include "VirtualScreen.hpp"

namespace {

using namespace orbis::ui;

struct SinkStats {
    guint64 rendered = 0, dropped = 0;
};

// The element that renders: the sink itself or the one inside its bin.
GstElement* renderingSink(GstElement* sink) {
    if (!sink || !GST_IS_BIN(sink)) return sink;
    GstElement* found = nullptr;
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) found = GST_ELEMENT(g_value_get_object(&item));
    g_value_unset(&item);
    gst_iterator_free(it);
    return found ? renderingSink(found) : sink;
}

SinkStats statsOf(void* element) {
    SinkStats stats;
    auto* sink = renderingSink(static_cast<GstElement*>(element));
    if (!sink || !g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "stats")) return stats;
    GstStructure* structure = nullptr;
    g_object_get(sink, "stats", &structure, nullptr);
    if (!structure) return stats;
    gst_structure_get_uint64(structure, "rendered", &stats.rendered);
    gst_structure_get_uint64(structure, "dropped", &stats.dropped);
    gst_structure_free(structure);
    return stats;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 30;
    int fps = 30, width = 1280, height = 720;
    bool overlay = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
        if (argument == "--seconds")
            seconds = next();
        else if (argument == "--fps")
            fps = static_cast<int>(next());
        else if (argument == "--width")
            width = static_cast<int>(next());
        else if (argument == "--height")
            height = static_cast<int>(next());
        else if (argument == "--no-overlay")
            overlay = false;
        else {
            std::fprintf(
                stderr,
                "usage: vitrine_display_bench [--seconds S] [--fps N] [--width W] [--height H] [--no-overlay]\n");
            return 2;
        }
    }

    vitrine::testing::VirtualScreen screen(width, height);
    if (!screen.running()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    std::printf("making a %.0f s clip, %dx%d at %d fps...\n", seconds, width, height, fps);
    const auto clip =
        vitrine::testing::makeTestClip({.seconds = seconds, .framesPerSecond = fps, .width = width, .height = height});
    auto display = lumen::Display::installIfPresent();
    if (!display) {
        std::fprintf(stderr, "the display did not open\n");
        return 1;
    }
    orbis::media::Player::setSinkDescriptions("gtksink", "fakesink sync=true");

    TestDriver driver;
    auto controller = std::make_shared<ViewController>();
    driver.show(controller);
    auto root = controller->view();
    root->setBackgroundColor(Color::black());
    auto player = std::make_shared<orbis::media::Player>();
    auto layer = std::make_shared<orbis::media::PlayerLayer>(player);
    layer->setFrame({0, 0, static_cast<double>(width), static_cast<double>(height)});
    root->addSubview(layer);
    if (overlay) {
        auto panel = std::make_shared<View>(Rect{40, 40, width / 2.0, height - 80.0});
        panel->setBackgroundColor(Color{1, 1, 1, 0.85});
        panel->layer().cornerRadius = 12;
        for (int row = 0; row < 8; ++row) {
            auto label = std::make_shared<Label>(Rect{16, 16 + row * 44.0, width / 2.0 - 32, 44});
            label->setText("Row " + std::to_string(row + 1) + " of the menu drawn over the video");
            label->setTextColor(Color::black());
            panel->addSubview(label);
        }
        auto spinner = std::make_shared<ActivityIndicatorView>();
        spinner->setFrame({width / 4.0 - 20, height - 160.0, 40, 40});
        spinner->setColor(Color::black());
        spinner->startAnimating();
        panel->addSubview(spinner);
        root->addSubview(panel);
    }
    // The layer is on screen before the item loads.
    orbis::RunLoop::main().spinUntil([&] { return display->framesDrawn() > 2; }, orbis::Seconds(10));
    player->replaceCurrentItem(orbis::media::PlayerItem::make(orbis::URL::fileURL(clip)));
    player->play();
    if (!orbis::RunLoop::main().spinUntil([&] { return display->visibleVideoCount() == 1; }, orbis::Seconds(10))) {
        std::fprintf(stderr, "no video in the window\n");
        return 1;
    }
    // The sink's counters are read only once it runs (not while it starts).
    orbis::RunLoop::main().spinUntil([] { return false; }, orbis::Seconds(1));
    const SinkStats before = statsOf(player->videoSinkElement());
    const auto framesBefore = display->framesDrawn();
    const auto start = std::chrono::steady_clock::now();
    const double span = seconds - 2;  // the clip's middle: no start or end in it
    orbis::RunLoop::main().spinUntil([] { return false; }, orbis::Seconds(span));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const SinkStats after = statsOf(player->videoSinkElement());
    const auto drawn = display->framesDrawn() - framesBefore;

    const auto rendered = after.rendered - before.rendered;
    const auto dropped = after.dropped - before.dropped;
    std::printf("video %dx%d at %d fps, %s, %.1f s measured\n", width, height, fps,
                overlay ? "views drawn over it (redrawn every frame)" : "no views over it", elapsed);
    std::printf("video frames rendered %llu, dropped %llu: %.2f fps (clip %d fps)\n",
                static_cast<unsigned long long>(rendered), static_cast<unsigned long long>(dropped), rendered / elapsed,
                fps);
    std::printf("view drawings %llu: %.1f per second\n", static_cast<unsigned long long>(drawn), drawn / elapsed);

    player->pause();
    installDisplayBackend(nullptr);
    orbis::media::Player::setSinkDescriptions(std::nullopt, std::nullopt);
    return 0;
}
