#pragma once
// The main screen: its bounds in points, its scale and its brightness (0 to
// 1, the platform's backlight setting). Main thread only.

#include "Orbis/UI/Geometry.hpp"

namespace orbis::ui {

class Screen {
public:
    static Screen& main();

    Rect bounds() const { return bounds_; }
    void setBounds(Rect bounds) { bounds_ = bounds; }
    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale; }
    double brightness() const { return brightness_; }
    // Clamped to 0...1.
    void setBrightness(double brightness);

private:
    Rect bounds_{0, 0, 1024, 768};
    double scale_ = 2;
    double brightness_ = 0.5;
};

}  // namespace orbis::ui
