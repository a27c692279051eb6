#pragma once
// The root view controller of the only window. It shows the screensaver full
// screen, decides once at start-up how the catalog app takes over the screen
// (a launch transition stored in user defaults, or asked of the catalog app),
// hosts at most one catalog flow underneath the screensaver and owns the two
// cross-fades between them. Every shopper interaction the screensaver reports
// arrives at handleUserInteraction(). Main thread only; make it with make().

#include <functional>
#include <memory>
#include <optional>

#include "FolianKit/LaunchTransition.hpp"
#include "Orbis/Apps/DistributedNotificationCenter.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace foliankit {
class Folian;
}

namespace vitrine {

class ScreensaverViewController;
class FolianFlowController;

class DemoContainerViewController : public orbis::ui::ViewController {
public:
    enum class State { screensaver, folian, error };
    using Completion = std::function<void()>;

    // The status-bar request the catalog app posts.
    static constexpr const char* statusBarVisibilityName = "com.kelda.vzr.foliancore.statusbarvisibility";

    static std::shared_ptr<DemoContainerViewController> make();
    DemoContainerViewController();
    ~DemoContainerViewController() override;

    State state() const { return state_; }
    bool preferStatusBarHidden() const { return preferStatusBarHidden_; }
    bool openURLInProgress() const { return flOpenURLInProgress_; }
    const std::shared_ptr<ScreensaverViewController>& screensaver() const { return screensaver_; }
    std::shared_ptr<orbis::ui::ViewController> folianFlowController() const { return folianFlowController_; }
    // Embeds the flow underneath the screensaver (replacing the old one).
    void setFolianFlowController(std::shared_ptr<orbis::ui::ViewController> flow);

    static constexpr double crossFadeAnimationDuration = 0.22;
    static constexpr double flIdleTimeout = 120.0;
    static constexpr double flCompanionScreensaverRuntime = 120.0;

    void loadFolian(foliankit::LaunchTransition transition);
    void fetchTransition();
    void bootstrapFirstLaunch();
    void handleUserInteraction();
    void openFolianFullApp();
    void returnToScreensaver(Completion completion = {});
    void presentFolian(Completion completion = {});
    void hideScreenSaver(Completion completion = {});
    void showScreenSaver(Completion completion = {});
    void handleFolianFailure();
    void receivedStatusBarAnimationRequest(const orbis::apps::DistributedNotification& notification);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool prefersStatusBarHidden() const override;
    bool prefersHomeIndicatorAutoHidden() const override { return state_ == State::screensaver; }
    orbis::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override;

private:
    void setState(State state);
    void storeTransition(foliankit::LaunchTransition transition);

    bool preferStatusBarHidden_ = false;
    State state_ = State::screensaver;
    bool flOpenURLInProgress_ = false;
    std::shared_ptr<orbis::ui::ViewController> folianFlowController_;
    std::shared_ptr<ScreensaverViewController> screensaver_;
    orbis::apps::DistributedNotificationCenter::ObserverToken statusBarObserver_;
};

}  // namespace vitrine
