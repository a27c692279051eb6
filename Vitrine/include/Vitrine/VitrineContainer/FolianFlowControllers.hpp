#pragma once
// The catalog flows the root container hosts underneath the screensaver. A
// flow embeds the catalog app's screen, cross-fades to it on a shopper's
// interaction and tells the catalog app each step:
//
//   CrossFadeFlowController          embeds and cross-fades; never returns
//   CrossFadeIdleTimerFlowController the screensaver comes back after the
//                                    interaction time-out
//   CompanionFlowController          the catalog shows at once; after a
//                                    time-out the screensaver runs 120 s,
//                                    then the catalog comes back
//
// Catalog app versions up to 1.2.1.1 (or none) are sent an interaction-timer
// request; later ones post their own time-out notification. Main thread only.

#include <memory>
#include <optional>

#include "FolianKit/FolianAppExtension.hpp"
#include "FolianKit/FolianCommands.hpp"
#include "Kerrow/SoftwareVersion.hpp"
#include "Orbis/Apps/DistributedNotificationCenter.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace orbis {
class Timer;
}

namespace vitrine {

class DemoContainerViewController;

class FolianFlowController {
public:
    virtual ~FolianFlowController() = default;
    virtual void userDidInteractWithScreenSaver() = 0;
};

// Whether a distributed notification comes from the catalog app (its
// identifier, compared ignoring case); others are ignored, and logged at
// most once a minute with their count.
bool isFromCatalogApp(const orbis::apps::DistributedNotification& notification, const char* what);

// The catalog app's version, when it reports a dotted decimal one.
std::optional<kerrow::SoftwareVersion> folianVersion();

class CrossFadeFlowController : public orbis::ui::ViewController, public FolianFlowController {
public:
    CrossFadeFlowController(const std::shared_ptr<DemoContainerViewController>& container,
                            std::shared_ptr<foliankit::Folian::AppExtension> appExtension);

    const std::shared_ptr<foliankit::Folian::AppExtension>& appExtension() const { return appExtension_; }
    std::shared_ptr<DemoContainerViewController> container() const { return container_.lock(); }
    const std::shared_ptr<orbis::ui::ViewController>& extensionViewController() const {
        return extensionViewController_;
    }
    void setExtensionViewController(std::shared_ptr<orbis::ui::ViewController> controller);

    void viewDidLoad() override;
    virtual void extensionViewControllerDidLoad();
    void userDidInteractWithScreenSaver() override;

protected:
    // The nearest ancestor that is the root container, else the one given.
    std::shared_ptr<DemoContainerViewController> hostingContainer() const;

private:
    // The container outlives its flows; held weakly so that a dropped flow
    // (and its notification registration) really goes.
    std::weak_ptr<DemoContainerViewController> container_;
    std::shared_ptr<foliankit::Folian::AppExtension> appExtension_;
    std::shared_ptr<orbis::ui::ViewController> extensionViewController_;
};

class CrossFadeIdleTimerFlowController : public CrossFadeFlowController {
public:
    static std::shared_ptr<CrossFadeIdleTimerFlowController> make(
        const std::shared_ptr<DemoContainerViewController>& container,
        std::shared_ptr<foliankit::Folian::AppExtension> appExtension, double timeOut);
    CrossFadeIdleTimerFlowController(const std::shared_ptr<DemoContainerViewController>& container,
                                     std::shared_ptr<foliankit::Folian::AppExtension> appExtension, double timeOut);

    double timeOut() const { return timeOut_; }
    const std::shared_ptr<foliankit::Folian::InteractionTimer>& timer() const { return timer_; }

    void userDidInteractWithScreenSaver() override;
    void sendInteractionRequest();
    void handleFLTimeoutNotification(const orbis::apps::DistributedNotification& notification);
    virtual void flInteractionDidTimeout();

protected:
    void observeTimeout();
    void sendDidHide(const char* createError, const char* sendError, const char* success, bool successAtInfo);

private:
    std::shared_ptr<foliankit::Folian::InteractionTimer> timer_;
    double timeOut_;
    orbis::apps::DistributedNotificationCenter::ObserverToken timeoutObserver_;
};

class CompanionFlowController final : public CrossFadeIdleTimerFlowController {
public:
    static constexpr double screensaverRuntime = 120.0;

    static std::shared_ptr<CompanionFlowController> make(const std::shared_ptr<DemoContainerViewController>& container,
                                                         std::shared_ptr<foliankit::Folian::AppExtension> appExtension,
                                                         double timeOut);
    using CrossFadeIdleTimerFlowController::CrossFadeIdleTimerFlowController;
    ~CompanionFlowController() override;

    const std::shared_ptr<orbis::Timer>& attractLoopTimer() const { return attractLoopTimer_; }

    void extensionViewControllerDidLoad() override;
    void userDidInteractWithScreenSaver() override;
    void flInteractionDidTimeout() override;

private:
    void invalidateAttractLoopTimer();

    std::shared_ptr<orbis::Timer> attractLoopTimer_;
};

}  // namespace vitrine
