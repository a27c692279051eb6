#pragma once
// A view controller: owns a root view (made on first use by loadView(), then
// viewDidLoad()), is told when that view comes on and goes off screen, hosts
// child controllers, and presents other controllers modally.
//
// Appearance: viewWillAppear/viewDidAppear run when the root view comes on a
// visible window (as a window's root, a pushed or presented controller, or a
// child whose view is added to an appeared parent's view);
// viewWillDisappear/viewDidDisappear when it leaves. Containers
// (navigation, presentation) run both halves around their transitions, which
// end on the main run loop after their animation (see Animator), at once
// when not animated.
//
// Presentation: present() is forwarded to the nearest ancestor that is a
// window's root or is itself presented. Full-screen presentations take the
// presenter off screen (it disappears, and reappears on dismissal); the other
// styles leave it on screen. A controller that presents already ignores
// further present() calls, and their completion never runs.
//
// Controllers are made with std::make_shared and used on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/Device.hpp"
#include "Orbis/UI/Geometry.hpp"
#include "Orbis/UI/NavigationItem.hpp"

namespace orbis::ui {

class View;
class Window;
class NavigationController;
class PopoverPresentationController;
class StoryboardSegue;
struct SegueDefinition;

enum class ModalPresentationStyle {
    automatic,
    fullScreen,
    pageSheet,
    formSheet,
    overFullScreen,
    overCurrentContext,
    popover,
};

enum class ModalTransitionStyle { coverVertical, flipHorizontal, crossDissolve, partialCurl };

// What a size change (rotation) hands to viewWillTransition.
class TransitionCoordinator {
public:
    explicit TransitionCoordinator(Seconds duration) : duration_(duration) {}
    // Runs `animation` at once (alongside the transition) and `completion`
    // when the transition ends.
    void animateAlongside(const std::function<void()>& animation, std::function<void()> completion = {});
    Seconds transitionDuration() const { return duration_; }
    // For the window: runs the collected completions.
    void complete();

private:
    Seconds duration_;
    std::vector<std::function<void()>> completions_;
};

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    enum class AppearanceState { disappeared, appearing, appeared, disappearing };

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, loaded on first use.
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    // Makes the root view: by default a plain view covering the screen.
    virtual void loadView();
    void setView(std::shared_ptr<View> view);

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // Before the root view changes size; by default passed on to the children.
    virtual void viewWillTransition(Size size, TransitionCoordinator& coordinator);
    virtual void didReceiveMemoryWarning() {}

    AppearanceState appearanceState() const { return appearance_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParent() const { return movingToParent_; }
    bool isMovingFromParent() const { return movingFromParent_; }

    // Title and navigation.
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    NavigationItem& navigationItem() { return navigationItem_; }
    NavigationController* navigationController() const;
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    // A bar item that toggles editing ("Edit" / "Done").
    std::shared_ptr<BarButtonItem> editButtonItem();
    // Items a navigation controller shows in its toolbar while this is on top.
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    // Containment.
    ViewController* parent() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    void addChild(std::shared_ptr<ViewController> child);
    void removeFromParent();
    virtual void willMove(ViewController* /*parent*/) {}
    virtual void didMove(ViewController* /*parent*/) {}
    // Runs the will/did appearance callbacks of this controller and of the
    // children whose views are in its view.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // Modal presentation.
    void present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    // Dismisses what this controller presents, else this controller itself.
    void dismiss(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const;
    ViewController* presentingViewController() const { return presenting_; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    // Where a popover points; present only when this controller will show as
    // a popover (the popover style, or an action sheet or share sheet on a
    // tablet), else nullptr.
    PopoverPresentationController* popoverPresentationController();

    // System chrome, asked of the topmost full-screen controller.
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const;
    virtual ViewController* childForStatusBarHidden() const { return nullptr; }
    virtual ViewController* childForHomeIndicatorAutoHidden() const { return nullptr; }
    void setNeedsStatusBarAppearanceUpdate();
    void setNeedsUpdateOfHomeIndicatorAutoHidden();

    // Storyboard segues (see Storyboard): perform one by identifier; the
    // controller's prepare() runs first.
    void performSegue(const std::string& identifier, const void* sender);
    virtual bool shouldPerformSegue(const std::string& /*identifier*/, const void* /*sender*/) { return true; }
    virtual void prepare(StoryboardSegue& /*segue*/, const void* /*sender*/) {}
    // Segues leaving this controller (set by the storyboard that made it).
    void addSegue(SegueDefinition segue);
    bool hasSegue(const std::string& identifier) const;
    // Unwind actions this controller answers, by name.
    void addUnwindAction(std::string name, std::function<void(StoryboardSegue&)> action);
    bool canPerformUnwindAction(const std::string& name) const;
    void performUnwindAction(const std::string& name, StoryboardSegue& segue);
    // The storyboard this controller was made from, or empty.
    const std::string& storyboardName() const { return storyboardName_; }
    void setStoryboardName(std::string name) { storyboardName_ = std::move(name); }

    // For the view tree and the containers.
    void rootViewWindowChanged(Window* window);
    bool presentsFullScreen() const;
    void setPresentingViewController(ViewController* presenting) { presenting_ = presenting; }
    void setBeingPresented(bool value) { beingPresented_ = value; }
    void setBeingDismissed(bool value) { beingDismissed_ = value; }
    void setMovingToParent(bool value) { movingToParent_ = value; }
    void setMovingFromParent(bool value) { movingFromParent_ = value; }

protected:
    // Whether the controller shows as a popover on a tablet (action sheets,
    // share sheets).
    virtual bool prefersPopoverOnTablet() const { return false; }
    // Whether appearance callbacks are passed on to children automatically.
    virtual bool forwardsAppearanceToChildren() const { return true; }
    // Children whose appearance follows this controller's.
    virtual std::vector<ViewController*> appearanceChildren() const;

private:
    ViewController* presentationContext();
    void finishRunningPresentation();
    void performUnwind(const SegueDefinition& definition, const void* sender);

    std::shared_ptr<View> view_;
    AppearanceState appearance_ = AppearanceState::disappeared;
    bool appearanceAnimated_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    std::optional<std::string> title_;
    NavigationItem navigationItem_;
    bool editing_ = false;
    std::shared_ptr<BarButtonItem> editButtonItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::automatic;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::coverVertical;
    std::unique_ptr<PopoverPresentationController> popover_;
    std::uint64_t presentationAnimation_ = 0;
    std::vector<std::shared_ptr<const SegueDefinition>> segues_;
    std::vector<std::pair<std::string, std::function<void(StoryboardSegue&)>>> unwindActions_;
    std::string storyboardName_;
};

}  // namespace orbis::ui
