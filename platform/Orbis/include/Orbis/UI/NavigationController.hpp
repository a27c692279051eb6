#pragma once
// A stack of controllers with a navigation bar: the top controller's view
// fills the area below the bar; push and pop move between them, running the
// appearance callbacks in the platform's order (the leaving controller's
// will-disappear, the coming one's will-appear, then after the transition
// the leaving one's did-disappear and the coming one's did-appear). Animated
// transitions end on the main run loop (see Animator); a new push or pop
// first finishes a running transition.
//
// The bar shows the top controller's navigation item: its title (or the
// controller's title), its left items or a back button (titled by the item
// below: its back button item, back button title or title, else "Back"), and
// its right items. The back button pops, animated.

#include <memory>
#include <vector>

#include "Orbis/UI/View.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace orbis::ui {

class NavigationController;
class Label;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShow(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void didShow(NavigationController&, ViewController&, bool /*animated*/) {}
};

// A bar of item buttons: the navigation bar and toolbars derive from it.
class BarView : public View {
public:
    static constexpr double height = 44;

    using View::View;
    Size intrinsicContentSize() const override { return {noIntrinsicMetric, height}; }
    Size sizeThatFits(Size size) const override { return {size.width, height}; }
    // Rebuilds the item buttons at the next layout pass.
    void setNeedsItemUpdate();

protected:
    std::shared_ptr<View> makeItemView(const std::shared_ptr<BarButtonItem>& item);
    void layoutSubviews() override;
    virtual void rebuildItems() = 0;

private:
    bool itemsDirty_ = true;
    double builtWidth_ = -1;  // items are placed for this width
};

class NavigationBar : public BarView {
public:
    explicit NavigationBar(NavigationController* controller) : controller_(controller) {}
    ~NavigationBar() override;

    NavigationItem* topItem() const;
    NavigationItem* backItem() const;
    // The realised back button while one is shown.
    std::shared_ptr<View> backButton() const { return backButton_; }
    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
    void detach() { controller_ = nullptr; }

protected:
    void rebuildItems() override;

private:
    NavigationController* controller_;
    std::shared_ptr<View> backButton_;
    std::shared_ptr<Label> titleLabel_;
};

class Toolbar : public BarView {
public:
    using BarView::BarView;
    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

protected:
    void rebuildItems() override;

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
};

class NavigationController : public ViewController {
public:
    NavigationController();
    explicit NavigationController(std::shared_ptr<ViewController> rootViewController);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    // The top controller, or what it presents.
    ViewController* visibleViewController() const;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController& controller, bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    Toolbar& toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated);

    std::weak_ptr<NavigationControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void loadView() override;
    bool prefersStatusBarHidden() const override;
    bool prefersHomeIndicatorAutoHidden() const override;
    InterfaceOrientationMask supportedInterfaceOrientations() const override;
    ViewController* childForStatusBarHidden() const override { return topViewController(); }
    ViewController* childForHomeIndicatorAutoHidden() const override { return topViewController(); }

    // For the bar and the items.
    void itemsChanged();

protected:
    std::vector<ViewController*> appearanceChildren() const override;

private:
    void show(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to, bool animated,
              bool pushing, std::vector<std::shared_ptr<ViewController>> leaving);
    void installTopView();
    void finishRunningTransition();
    void adopt(const std::shared_ptr<ViewController>& controller);
    void layoutContainer();

    class ContainerView;
    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<View> content_;
    bool barHidden_ = false;
    bool toolbarHidden_ = true;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
    std::uint64_t transition_ = 0;
};

}  // namespace orbis::ui
