#pragma once
// The device as the interface sees it: its idiom (phone or tablet) and its
// physical orientation, and the interface orientations screens support.
// Settable so tests and the application shell can model any device. Main
// thread only.

#include "Orbis/UI/OptionSet.hpp"

namespace orbis::ui {

enum class InterfaceIdiom { unspecified, phone, pad, tv, carPlay, mac };

enum class DeviceOrientation { unknown, portrait, portraitUpsideDown, landscapeLeft, landscapeRight, faceUp, faceDown };

enum class InterfaceOrientation {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeLeft = 4,
    landscapeRight = 3
};

enum class InterfaceOrientationFlag : unsigned {
    portrait = 1u << 1,
    portraitUpsideDown = 1u << 2,
    landscapeRight = 1u << 3,
    landscapeLeft = 1u << 4,
};

using InterfaceOrientationMask = OptionSet<InterfaceOrientationFlag>;

namespace orientations {
inline constexpr InterfaceOrientationMask all = InterfaceOrientationMask::fromRaw(30);
inline constexpr InterfaceOrientationMask allButUpsideDown = InterfaceOrientationMask::fromRaw(26);
inline constexpr InterfaceOrientationMask landscape = InterfaceOrientationMask::fromRaw(24);
inline constexpr InterfaceOrientationMask portrait = InterfaceOrientationMask::fromRaw(2);
}  // namespace orientations

class Device {
public:
    static Device& current();

    InterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(InterfaceIdiom idiom) { idiom_ = idiom; }
    DeviceOrientation orientation() const { return orientation_; }
    void setOrientation(DeviceOrientation orientation) { orientation_ = orientation; }

private:
    InterfaceIdiom idiom_ = InterfaceIdiom::pad;
    DeviceOrientation orientation_ = DeviceOrientation::landscapeLeft;
};

}  // namespace orbis::ui
