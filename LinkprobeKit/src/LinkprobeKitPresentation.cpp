/*
 * Opens the check by pushing the storyboard's initial screen onto the host's navigation stack,
 * after recording where it was opened so that unwindToOriginView() can return there.
 */
#include <cstdio>
#include <cstdlib>

#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ManualCheckStoryboard.hpp"
#include "LinkprobeKit/TestProgressViewController.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/Storyboard.hpp"

namespace linkprobekit {

void LinkprobeKit::presentLinkprobe(const std::shared_ptr<orbis::ui::NavigationController>& navigationController) {
    auto* visible = navigationController->visibleViewController();
    // Must be read before the push, which changes the visible screen. It is null when nothing is
    // visible, and unwinding then does nothing.
    originViewController = visible ? visible->shared_from_this() : nullptr;
    originNavController = navigationController;

    auto storyboard = orbis::ui::Storyboard::named(std::string(manualCheckStoryboardName));
    auto progress =
        storyboard
            ? std::dynamic_pointer_cast<TestProgressViewController>(storyboard->instantiateInitialViewController())
            : nullptr;
    if (!progress) {
        // A fault of the build: the storyboard must start at the progress screen.
        logger().error("Fatal error");
        // std::abort() runs no destructors, so pending log entries must be flushed first.
        chronicle::Logger::flush();
        std::fprintf(stderr, "Fatal error\n");
        std::abort();
    }
    navigationController->pushViewController(progress, true);
}

}  // namespace linkprobekit
