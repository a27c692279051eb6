// Takes the picture of one screen: `vitrine_screens NAME OUT.png [WIDTHxHEIGHT]`
// on an X server of its own with a fresh data root; `vitrine_screens --list`
// prints "name<TAB>title" a line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Lumen/Display.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UI/Screen.hpp"
#include "Orbis/UI/ViewController.hpp"
#include "Orbis/UI/Window.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Screens.hpp"
#include "VirtualScreen.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Shell/ApplicationShell.hpp"
#include "Vitrine/Shell/DemoContent.hpp"
#include "Vitrine/Shell/Services.hpp"

namespace fs = std::filesystem;

namespace vitrine::screens {

Stage::Stage(lumen::Display& display) : display_(display) {}

Stage::~Stage() = default;

ApplicationShell& Stage::startApplication() {
    // Asking again answers the shell already built, so a fixture can call this more than once
    // without a second launch.
    if (shell_) return *shell_;
    const fs::path clip = ensureDemoClip(orbis::paths::applicationSupport() / "ScreensaverContent");
    // The demo content is shared before the delegate and the shell are made, so content asked for
    // through the shared accessor during launch is the demo clip.
    ContentManaging::setShared(std::make_shared<DemoContentManager>(clip));
    // Passing no backlight skips the hardware search of the default constructor: brightness
    // changes made while a picture is taken stay in the Screen object.
    delegate_ = std::make_shared<AppDelegate>(std::nullopt);
    AppDelegate::install(delegate_);
    shell_ = std::make_unique<ApplicationShell>(*delegate_);
    shell_->didFinishLaunching();
    return *shell_;
}

void Stage::show(std::shared_ptr<orbis::ui::ViewController> screen) {
    window_ = std::make_shared<orbis::ui::Window>(orbis::ui::Screen::main().bounds());
    window_->setRootViewController(std::move(screen));
    window_->makeKeyAndVisible();
}

}  // namespace vitrine::screens

int main(int argc, char** argv) {
    using namespace vitrine::screens;
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto& screen : allScreens()) std::printf("%s\t%s\n", screen.name.c_str(), screen.title.c_str());
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: vitrine_screens --list | NAME OUT.png [WIDTHxHEIGHT]\n");
        return 2;
    }
    const Screen* chosen = nullptr;
    for (const auto& screen : allScreens())
        if (screen.name == argv[1]) chosen = &screen;
    if (!chosen) {
        std::fprintf(stderr, "vitrine_screens: no screen named %s\n", argv[1]);
        return 2;
    }
    int width = 1024, height = 768;
    // Both numbers must be read: "800x600" gives 2, while "800" gives 1 and ends the run with
    // status 2.
    if (argc > 3 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "vitrine_screens: size as WIDTHxHEIGHT\n");
        return 2;
    }

    // Fixture data only: a data root of its own, removed at the end.
    char pattern[] = "/tmp/vitrine-screens-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array, and
    // it holds the real path afterwards.
    if (!mkdtemp(pattern)) return 1;
    const fs::path home = pattern;
    // Set before the display and the application start, replacing an inherited value, so that they
    // see the fresh root.
    setenv("VITRINE_HOME", home.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Failure is assumed; only a written PNG turns this to 0.
    int status = 1;
    {
        vitrine::testing::VirtualScreen screen(width, height);
        auto display = screen.running() ? lumen::Display::installIfPresent() : nullptr;
        if (!display) {
            std::fprintf(stderr, "vitrine_screens: no X server (is Xvfb installed?)\n");
        } else {
            Stage stage(*display);
            chosen->show(stage);
            auto& loop = orbis::RunLoop::main();
            // The condition is read through the stage at each check, so a fixture may replace
            // `ready` while its screen is being shown.
            if (!loop.spinUntil([&] { return stage.ready(); }, orbis::Seconds(20))) {
                std::fprintf(stderr, "vitrine_screens: %s did not become ready\n", chosen->name.c_str());
            } else {
                // A few frames for the last changes and the video to settle.
                const auto drawn = display->framesDrawn();
                // The result is ignored on purpose of the flow: a still screen that draws no
                // further frames is pictured after 5 seconds anyway. With 40 frames drawn, the
                // wait ends at 43.
                loop.spinUntil([&] { return display->framesDrawn() >= drawn + 3; }, orbis::Seconds(5));
                // This condition never holds, so the loop simply runs for the full half second.
                loop.spinUntil([] { return false; }, orbis::Seconds(0.5));
                if (display->snapshot().writePNG(argv[2]))
                    status = 0;
                else
                    std::fprintf(stderr, "vitrine_screens: cannot write %s\n", argv[2]);
            }
            // Detached while the display still exists: the stage is torn down at the end of this
            // block, and the display and X server after it.
            orbis::ui::installDisplayBackend(nullptr);
        }
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    // _Exit flushes no streams, so buffered messages are written out here.
    std::fflush(nullptr);
    std::_Exit(status);  // the media pipelines and their threads are left to the system
}
