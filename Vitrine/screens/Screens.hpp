#pragma once
// The screens `scripts/screens` takes pictures of. Each screen is one fixture
// function in Screens.cpp that puts it on the display with fixture data (no
// network) and says when it is ready; the runner (ScreensMain.cpp) gives it a
// fresh data root, an X server and the display back-end, waits, and writes the
// picture.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumen {
class Display;
}
namespace orbis::ui {
class ViewController;
class Window;
}  // namespace orbis::ui

namespace vitrine {

class AppDelegate;
class ApplicationShell;

namespace screens {

class Stage {
public:
    explicit Stage(lumen::Display& display);
    ~Stage();

    lumen::Display& display() { return display_; }
    // Starts the application as the program does (window, root container,
    // attract loop of the embedded demo) and answers its shell.
    ApplicationShell& startApplication();
    // Shows one screen alone in a key window the size of the display.
    void show(std::shared_ptr<orbis::ui::ViewController> screen);
    // Keeps fixture data alive until the picture is taken.
    void keep(std::shared_ptr<void> object) { kept_.push_back(std::move(object)); }
    // The picture is taken once this holds (and a few frames later).
    std::function<bool()> ready = [] { return true; };

private:
    lumen::Display& display_;
    std::shared_ptr<AppDelegate> delegate_;
    std::unique_ptr<ApplicationShell> shell_;
    std::shared_ptr<orbis::ui::Window> window_;
    std::vector<std::shared_ptr<void>> kept_;
};

struct Screen {
    std::string name;   // the picture's file name, without ".png"
    std::string title;  // one line for the README's list
    std::function<void(Stage&)> show;
};

const std::vector<Screen>& allScreens();

}  // namespace screens
}  // namespace vitrine
