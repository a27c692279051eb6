/*
 * Works out from the key window which view controller governs the status bar, home indicator and
 * orientations, and holds the shared Screen and Device objects. The two hidden flags are stored by
 * updateSystemChrome and stay as they were until it runs again, while orientations are asked for
 * afresh on each call.
 */
#include "Orbis/UI/Application.hpp"

#include "Orbis/UI/Device.hpp"
#include "Orbis/UI/Screen.hpp"
#include "Orbis/UI/ViewController.hpp"
#include "Orbis/UI/Window.hpp"

namespace orbis::ui {

Application& Application::shared() {
    static Application application;
    return application;
}

Window* Application::keyWindow() const {
    // The window is held weakly, so the returned pointer does not keep it alive.
    return keyWindow_.lock().get();
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    keyWindow_ = window;
}

Rect Application::statusBarFrame() const {
    if (statusBarHidden_) return {};
    return {0, 0, Screen::main().bounds().size.width, statusBarHeight};
}

void Application::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touchesBegan_) touchesBegan_(touches, event);
}

// Returns the last full-screen controller in the presentation chain, or the root. If the root
// presents A full screen and A presents a sheet B, the answer is A.
ViewController* Application::chromeController() const {
    auto window = keyWindow_.lock();
    if (!window) return nullptr;
    ViewController* controller = window->rootViewController().get();
    for (ViewController* p = controller ? controller->presentedViewController() : nullptr; p;
         p = p->presentedViewController()) {
        if (p->presentsFullScreen()) controller = p;
    }
    return controller;
}

void Application::updateSystemChrome() {
    ViewController* controller = chromeController();
    if (!controller) return;
    // Each setting follows its own chain of children from the same start, so the two may end at
    // different controllers.
    ViewController* statusOwner = controller;
    while (ViewController* child = statusOwner->childForStatusBarHidden()) statusOwner = child;
    statusBarHidden_ = statusOwner->prefersStatusBarHidden();
    ViewController* indicatorOwner = controller;
    while (ViewController* child = indicatorOwner->childForHomeIndicatorAutoHidden()) indicatorOwner = child;
    homeIndicatorAutoHidden_ = indicatorOwner->prefersHomeIndicatorAutoHidden();
}

InterfaceOrientationMask Application::supportedInterfaceOrientations() const {
    ViewController* controller = chromeController();
    return controller ? controller->supportedInterfaceOrientations() : orientations::all;
}

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

void Screen::setBrightness(double brightness) {
    brightness_ = brightness < 0 ? 0 : brightness > 1 ? 1 : brightness;
}

Device& Device::current() {
    static Device device;
    return device;
}

}  // namespace orbis::ui
