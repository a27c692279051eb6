#pragma once
// The interface state the platform keeps for the application: the key
// window, whether the status bar and the home indicator are hidden (asked of
// the key window's topmost full-screen controller whenever a controller asks
// for an update, or presentation changes), and the idle (auto-lock) timer
// switch. Main thread only.

#include <functional>
#include <memory>

#include "Orbis/UI/Device.hpp"
#include "Orbis/UI/Geometry.hpp"
#include "Orbis/UI/Touch.hpp"

namespace orbis::ui {

class Window;
class ViewController;

class Application {
public:
    static Application& shared();

    Window* keyWindow() const;
    bool isStatusBarHidden() const { return statusBarHidden_; }
    bool isHomeIndicatorAutoHidden() const { return homeIndicatorAutoHidden_; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    // What the key window's topmost full-screen controller supports.
    InterfaceOrientationMask supportedInterfaceOrientations() const;

    // The status bar: a strip `statusBarHeight` points high across the top
    // of the main screen, in screen (and full-screen window) coordinates; an
    // empty rectangle while it is hidden.
    static constexpr double statusBarHeight = 20;
    Rect statusBarFrame() const;

    // The end of the responder chain: touches that the views of a window
    // passed on reach the handler the application installs (the delegate).
    using TouchHandler = std::function<void(const TouchSet& touches, const Event& event)>;
    void setTouchesBeganHandler(TouchHandler handler) { touchesBegan_ = std::move(handler); }
    void touchesBegan(const TouchSet& touches, const Event& event);

    // Recomputes the status bar and home indicator from the key window.
    void updateSystemChrome();
    void setKeyWindow(const std::shared_ptr<Window>& window);

private:
    ViewController* chromeController() const;

    std::weak_ptr<Window> keyWindow_;
    bool statusBarHidden_ = false;
    bool homeIndicatorAutoHidden_ = false;
    bool idleTimerDisabled_ = false;
    TouchHandler touchesBegan_;
};

}  // namespace orbis::ui
