#pragma once
// What the shell asks of subsystems that live elsewhere, each behind a small
// interface with a process-wide instance that start-up (or a test) installs:
//
//   ContentManaging      the content manager: context, items, and the
//                        screensaver it plays content on
//   LinkprobeScheduling  the scheduler of automated network checks
//   makeStatusMenu()     the status menu screen
//   ProcessControl       suspending and ending the process
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Vitrine/ContentManagement/ContentManager.hpp"
#include "Vitrine/Models/VideoItem.hpp"

namespace orbis::ui {
class ViewController;
}

namespace vitrine {

class ScreensaverViewController;

class ContentManaging {
public:
    virtual ~ContentManaging() = default;
    virtual DemoContext context() const = 0;
    // The current catalog's items, in the provider's order.
    virtual std::vector<VideoItem> videoItems() const = 0;
    // Keeps the screensaver that plays content; a new one starts playback of
    // the selected item on it.
    virtual void setScreensaver(const std::shared_ptr<ScreensaverViewController>& screensaver) = 0;

    // The installed content manager; without one, a manager with no content
    // (Retail context, no items, nothing played).
    static ContentManaging& shared();
    static void setShared(std::shared_ptr<ContentManaging> manager);
};

class LinkprobeScheduling {
public:
    virtual ~LinkprobeScheduling() = default;
    virtual void performLinkprobeRequest(bool manual) = 0;
    // Cancels a running check; the completion runs exactly once.
    virtual void cancelTestsInBackground(std::function<void()> completionHandler) = 0;

    // The installed scheduler; without one, a scheduler that runs no checks
    // (a cancel completes at once).
    static LinkprobeScheduling& shared();
    static void setShared(std::shared_ptr<LinkprobeScheduling> scheduler);
};

// The status menu screen, made by the installed factory; without one, a
// screen that says the menu is not available and closes on a tap.
using StatusMenuFactory = std::function<std::shared_ptr<orbis::ui::ViewController>()>;
std::shared_ptr<orbis::ui::ViewController> makeStatusMenu();
void setStatusMenuFactory(StatusMenuFactory factory);

// Suspending (the application goes to the background, which ends it) and
// ending the process. The application shell installs the real actions; by
// default both only log, so nothing in a test ends the test process.
class ProcessControl {
public:
    static ProcessControl& shared();
    void suspend();
    void exit(int status);
    void setSuspendHandler(std::function<void()> handler) { suspend_ = std::move(handler); }
    void setExitHandler(std::function<void(int)> handler) { exit_ = std::move(handler); }

private:
    std::function<void()> suspend_;
    std::function<void(int)> exit_;
};

}  // namespace vitrine
