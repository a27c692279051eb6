#pragma once
// Short test clips made with a GStreamer pipeline (test pattern; VP8 in WebM
// unless asked otherwise), cached by their parameters in the system's
// temporary folder so the test processes of one run share them.
#include <filesystem>
#include <optional>

namespace vitrine::testing {

enum class ClipFormat {
    webmVP8,     // VP8 video, no sound
    mp4H264AAC,  // H.264 video and an AAC tone
    movHEVC,     // HEVC video, no sound
    m4aAAC,      // an AAC tone in MP4, no picture
};

struct ClipSpec {
    double seconds = 2;
    // The frame rate is framesPerSecond / frameRateDenominator (30000 / 1001
    // for 29.97 fps).
    int framesPerSecond = 30;
    int frameRateDenominator = 1;
    int width = 64;
    int height = 48;
    // Pixels the picture scrolls to the left at each frame; 0: a still picture.
    int scroll = 0;
    ClipFormat format = ClipFormat::webmVP8;
    // mp4H264AAC and m4aAAC: the tone's length before encoding (the encoder
    // adds its start-up samples), `seconds` when unset, none when 0 (with a
    // picture only); and B-frames with a key frame every 50 frames, as most
    // delivered H.264 has.
    std::optional<double> soundSeconds;
    double soundDelay = 0;  // seconds of nothing before the tone (an edit list)
    int bFrames = 0;
};

// The path of a clip with these parameters; made on first use. Throws
// std::runtime_error when the pipeline cannot make it (an encoder or muxer is
// not installed).
std::filesystem::path makeTestClip(const ClipSpec& spec = {});

}  // namespace vitrine::testing
