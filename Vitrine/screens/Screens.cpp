// One fixture function per screen, and the list of them at the end: to add
// a screen, write a function that shows it (and sets stage.ready) and add a
// line to the list.
#include "Screens.hpp"

#include "Lumen/Display.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Vitrine/Shell/ApplicationShell.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"
#include "Vitrine/VitrineContainer/DemoContainerViewController.hpp"

namespace vitrine::screens {

namespace {

// The attract loop: the demo clip full screen, as after start-up.
void attractLoop(Stage& stage) {
    auto container = stage.startApplication().rootContainer();
    auto screensaver = container->screensaver();
    stage.ready = [screensaver, &stage] {
        return screensaver->player()->timeControlStatus() == orbis::media::TimeControlStatus::playing &&
               stage.display().visibleVideoCount() == 1;
    };
}

// The status menu over the attract loop, as the three-finger press opens it.
void statusMenu(Stage& stage) {
    auto container = stage.startApplication().rootContainer();
    auto screensaver = container->screensaver();
    screensaver->presentStatusMenu();
    stage.ready = [screensaver] {
        return screensaver->presentedViewController() && orbis::ui::Animator::shared().runningCount() == 0;
    };
}

}  // namespace

const std::vector<Screen>& allScreens() {
    static const std::vector<Screen> screens = {
        {"attract-loop", "The attract loop (the embedded demo clip)", attractLoop},
        {"status-menu", "The status menu, opened over the attract loop", statusMenu},
    };
    return screens;
}

}  // namespace vitrine::screens
