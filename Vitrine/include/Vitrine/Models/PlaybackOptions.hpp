#pragma once
// How the screensaver plays an item: built by the content manager from the
// selected item, applied by the screensaver.

#include <cstdint>

#include "Vitrine/Models/Orientation.hpp"

namespace vitrine {

struct PlaybackOptions {
    std::int64_t rotation = 0;  // degrees; 0 means none
    bool synchronized = false;
    bool disableAppExit = false;
    bool disableMotionToExit = false;
    bool disableTouchToExit = false;
    OrientationMask orientations = OrientationMask::all;
    friend bool operator==(const PlaybackOptions&, const PlaybackOptions&) = default;
};

}  // namespace vitrine
