/*
 * Keeps a stack of view controllers, shows the view of the top one and builds the bars around it.
 * The push, pop and set methods end a running transition, update stack_, then call show. show
 * makes the appearance and delegate calls, swaps the view through installTopView, and completes at
 * once or through the animator. The bars do not follow the stack themselves: itemsChanged marks
 * them dirty, and their next layout pass rebuilds their subviews. The stack can change before the
 * view is loaded, and loadView then catches up.
 */
#include "Orbis/UI/NavigationController.hpp"

#include <algorithm>
#include <stdexcept>

#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/Screen.hpp"

namespace orbis::ui {

namespace {
constexpr Seconds navigationDuration{0.35};
}

// MARK: Bars

void BarView::setNeedsItemUpdate() {
    // Changes are gathered: several calls before the next layout lead to one rebuild in
    // layoutSubviews.
    itemsDirty_ = true;
    setNeedsLayout();
}

std::shared_ptr<View> BarView::makeItemView(const std::shared_ptr<BarButtonItem>& item) {
    if (item->customView()) return item->customView();
    auto button = std::make_shared<Button>(ButtonType::system);
    button->setTitle(item->title());
    if (item->image()) button->setImage(item->image());
    if (item->systemItem() == SystemItem::action) button->setAccessibilityLabel(std::string("Share"));
    button->setEnabled(item->isEnabled());
    // The item is given the button below, so a strong capture here could make the two keep each
    // other alive.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addAction(
        ControlEvent::touchUpInside,
        [weak](Control&) {
            if (auto strong = weak.lock()) strong->sendAction();
        },
        item->actionName());
    item->setView(button);
    return button;
}

void BarView::layoutSubviews() {
    // Items are placed for a width: a bar that changes width places them again.
    if (itemsDirty_ || bounds().width() != builtWidth_) {
        // Cleared before rebuilding, so that a change arriving during the rebuild is not lost.
        itemsDirty_ = false;
        builtWidth_ = bounds().width();
        auto old = subviews();
        for (auto& view : old) view->removeFromSuperview();
        rebuildItems();
    }
    View::layoutSubviews();
}

NavigationBar::~NavigationBar() = default;

NavigationItem* NavigationBar::topItem() const {
    if (!controller_ || controller_->viewControllers().empty()) return nullptr;
    return &controller_->viewControllers().back()->navigationItem();
}

NavigationItem* NavigationBar::backItem() const {
    if (!controller_ || controller_->viewControllers().size() < 2) return nullptr;
    const auto& stack = controller_->viewControllers();
    return &stack[stack.size() - 2]->navigationItem();
}

void NavigationBar::rebuildItems() {
    // Reset first, since a rebuild may not create them: left items displace the back button and a
    // title view displaces the label.
    backButton_.reset();
    titleLabel_.reset();
    if (!controller_ || controller_->viewControllers().empty()) return;
    const auto& stack = controller_->viewControllers();
    ViewController& top = *stack.back();
    NavigationItem& item = top.navigationItem();
    double width = bounds().width();
    // left and right close in on the title from a margin of 8. Left items 40 and 30 wide start at
    // 8 and 56 and leave left at 94.
    double left = 8;

    if (!item.leftBarButtonItems().empty()) {
        for (auto& barItem : item.leftBarButtonItems()) {
            auto view = makeItemView(barItem);
            Size size = view->sizeThatFits({0, height});
            view->setFrame({left, (height - size.height) / 2, size.width, size.height});
            addSubview(view);
            left += size.width + 8;
        }
    } else if (stack.size() > 1 && !item.hidesBackButton()) {
        // The back button is named by the controller it leads to. The first title that is set
        // wins: back bar item, back button title, item title, controller title, then Back.
        ViewController& below = *stack[stack.size() - 2];
        NavigationItem& backItem = below.navigationItem();
        std::optional<std::string> title;
        if (backItem.backBarButtonItem()) title = backItem.backBarButtonItem()->title();
        if (!title) title = backItem.backButtonTitle();
        if (!title) title = backItem.title() ? backItem.title() : below.title();
        auto button = std::make_shared<Button>(ButtonType::system);
        button->setTitle(title.value_or("Back"));
        button->setAccessibilityLabel(std::string("Back"));
        NavigationController* nav = controller_;
        button->addAction(
            ControlEvent::touchUpInside, [nav](Control&) { nav->popViewController(true); }, "back");
        Size size = button->sizeThatFits({0, height});
        button->setFrame({left, (height - size.height) / 2, size.width, size.height});
        addSubview(button);
        backButton_ = button;
        left += size.width + 8;
    }

    // Right items are placed from the edge inwards, so the first in the list ends up outermost: on
    // a bar 320 wide, an item of 50 sits at 262 and the next must end at 254.
    double right = width - 8;
    for (auto& barItem : item.rightBarButtonItems()) {
        auto view = makeItemView(barItem);
        Size size = view->sizeThatFits({0, height});
        right -= size.width;
        view->setFrame({right, (height - size.height) / 2, size.width, size.height});
        addSubview(view);
        right -= 8;
    }

    if (item.titleView()) {
        auto view = item.titleView();
        // The view is offered the space between the items but centred on the whole bar, not on
        // that gap.
        Size size = view->sizeThatFits({right - left, height});
        view->setFrame({(width - size.width) / 2, (height - size.height) / 2, size.width, size.height});
        addSubview(view);
    } else {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setText(item.title() ? item.title() : top.title());
        titleLabel_->setFont(Font::preferredFont(TextStyle::headline));
        titleLabel_->setTextAlignment(TextAlignment::center);
        titleLabel_->setAccessibilityTraits(AccessibilityTrait::header);
        Size size = titleLabel_->intrinsicContentSize();
        titleLabel_->setFrame({(width - size.width) / 2, (height - size.height) / 2, size.width, size.height});
        addSubview(titleLabel_);
    }
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    items_ = std::move(items);
    setNeedsItemUpdate();
}

// Runs in two passes, because the share of a flexible space is known once the fixed widths are
// summed. views runs parallel to items_, with a null view marking a space.
void Toolbar::rebuildItems() {
    double width = bounds().width();
    std::vector<std::pair<std::shared_ptr<View>, double>> views;
    double fixed = 16;
    int flexible = 0;
    for (auto& item : items_) {
        if (item->systemItem() == SystemItem::flexibleSpace) {
            ++flexible;
            views.emplace_back(nullptr, 0);
        } else if (item->systemItem() == SystemItem::fixedSpace) {
            views.emplace_back(nullptr, item->width());
            fixed += item->width();
        } else {
            auto view = makeItemView(item);
            double w = item->width() > 0 ? item->width() : view->sizeThatFits({0, height}).width;
            views.emplace_back(view, w);
            fixed += w + 8;
        }
    }
    // On a bar 320 wide, two buttons of 50 around one flexible space give fixed = 16 + 58 + 58 =
    // 132 and a stretch of 188, so they start at 8 and 254. When the items overflow, stretch is 0
    // and nothing is squeezed.
    double stretch = flexible > 0 ? std::max(0.0, width - fixed) / flexible : 0;
    double x = 8;
    for (std::size_t i = 0; i < views.size(); ++i) {
        auto& [view, w] = views[i];
        if (!view) {
            x += items_[i]->systemItem() == SystemItem::flexibleSpace ? stretch : w;
            continue;
        }
        Size size = view->sizeThatFits({w, height});
        view->setFrame({x, (height - size.height) / 2, w, size.height});
        addSubview(view);
        x += w + 8;
    }
}

// MARK: Navigation controller

class NavigationController::ContainerView : public View {
public:
    explicit ContainerView(NavigationController* owner) : View(Screen::main().bounds()), owner_(owner) {}
    void layoutSubviews() override {
        if (owner_) owner_->layoutContainer();
        View::layoutSubviews();
    }
    // Plain pointer, cleared by the controller's destructor because the view can outlive it.
    NavigationController* owner_;
};

NavigationController::NavigationController() = default;

NavigationController::NavigationController(std::shared_ptr<ViewController> rootViewController) {
    if (rootViewController) {
        stack_.push_back(rootViewController);
        adopt(rootViewController);
        // No view exists yet, so there is no transition to wait for and the move is complete at
        // once.
        rootViewController->didMove(this);
    }
}

NavigationController::~NavigationController() {
    // Cuts the links back to this object and its bar: the container, the bar and the navigation
    // items may be held elsewhere and live on.
    if (auto view = viewIfLoaded()) {
        if (auto* container = dynamic_cast<ContainerView*>(view.get())) container->owner_ = nullptr;
    }
    if (bar_) bar_->detach();
    for (auto& c : stack_) c->navigationItem().setObserver(nullptr);
}

void NavigationController::adopt(const std::shared_ptr<ViewController>& controller) {
    addChild(controller);
    // Before loadView there is no bar; loadView then sets the observer for the controllers already
    // stacked.
    if (bar_) controller->navigationItem().setObserver(bar_.get());
}

void NavigationController::loadView() {
    auto container = std::make_shared<ContainerView>(this);
    content_ = std::make_shared<View>(container->bounds());
    bar_ = std::make_shared<NavigationBar>(this);
    toolbar_ = std::make_shared<Toolbar>();
    toolbar_->setHidden(toolbarHidden_);
    bar_->setHidden(barHidden_);
    container->addSubview(content_);
    container->addSubview(bar_);
    container->addSubview(toolbar_);
    setView(container);
    for (auto& c : stack_) c->navigationItem().setObserver(bar_.get());
    installTopView();
}

void NavigationController::layoutContainer() {
    Rect b = view()->bounds();
    // A hidden bar keeps its frame but gives its space to the content. max stops the height going
    // negative in a container shorter than the bars.
    double top = barHidden_ ? 0 : BarView::height;
    double bottom = toolbarHidden_ ? 0 : BarView::height;
    bar_->setFrame({0, 0, b.width(), BarView::height});
    toolbar_->setFrame({0, b.height() - BarView::height, b.width(), BarView::height});
    content_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top - bottom)});
    for (auto& sub : content_->subviews()) sub->setFrame(content_->bounds());
}

void NavigationController::installTopView() {
    // Before loading there is nowhere to put a view; loadView calls this again.
    if (!content_) return;
    auto top = stack_.empty() ? nullptr : stack_.back();
    auto current = content_->subviews();
    for (auto& sub : current) {
        if (!top || sub.get() != top->viewIfLoaded().get()) sub->removeFromSuperview();
    }
    if (top) {
        auto topView = top->view();
        if (topView->superview() != content_.get()) {
            topView->setFrame(content_->bounds());
            topView->setAutoresizingMask(AutoresizingFlag::flexibleWidth | AutoresizingFlag::flexibleHeight);
            content_->addSubview(topView);
        }
    }
    itemsChanged();
}

void NavigationController::itemsChanged() {
    if (bar_) bar_->setNeedsItemUpdate();
    if (toolbar_)
        toolbar_->setItems(stack_.empty() ? std::vector<std::shared_ptr<BarButtonItem>>{}
                                          : stack_.back()->toolbarItems());
}

std::vector<ViewController*> NavigationController::appearanceChildren() const {
    // Appearance changes go to the top controller alone; the ones below have no view installed.
    if (stack_.empty() || !isViewLoaded()) return {};
    return {stack_.back().get()};
}

ViewController* NavigationController::visibleViewController() const {
    if (ViewController* presented = presentedViewController()) {
        while (presented->presentedViewController()) presented = presented->presentedViewController();
        return presented;
    }
    return topViewController();
}

void NavigationController::finishRunningTransition() {
    // Ended here so that a stack change does not start while an earlier transition is open.
    // transition_ is cleared even if the animator no longer runs it.
    if (transition_ && Animator::shared().isRunning(transition_)) Animator::shared().finish(transition_);
    transition_ = 0;
}

// Expects stack_ to be updated already, since installTopView and itemsChanged read it. from is the
// old top, to the new one, and leaving lists the controllers to detach at the end. Setting a stack
// with the same top gives from == to, which skips the appearance calls.
void NavigationController::show(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                                bool animated, bool pushing, std::vector<std::shared_ptr<ViewController>> leaving) {
    // The completion captures this, so the controller lives until the transition is over.
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    bool visible = isViewLoaded() && appearanceState() == AppearanceState::appeared;
    // Off screen there is nothing to animate, so the completion runs before show returns.
    animated = animated && visible;
    if (to && isViewLoaded()) to->loadViewIfNeeded();
    if (to && pushing) to->setMovingToParent(true);
    for (auto& c : leaving) c->setMovingFromParent(true);
    if (auto d = delegate_.lock(); d && to) d->willShow(*this, *to, animated);
    if (visible) {
        if (from && from != to) from->beginAppearanceTransition(false, animated);
        if (to && from != to) to->beginAppearanceTransition(true, animated);
    }
    installTopView();
    // Uses the visible value captured at the start, so that begin and end calls stay paired even
    // if the view appears or disappears meanwhile.
    auto finish = [self, from, to, pushing, visible, animated, leaving](bool) {
        self->transition_ = 0;
        if (visible && from != to) {
            if (from) from->endAppearanceTransition();
            if (to) to->endAppearanceTransition();
        }
        for (auto& c : leaving) {
            c->navigationItem().setObserver(nullptr);
            c->removeFromParent();
            c->setMovingFromParent(false);
        }
        if (to && pushing) {
            to->didMove(self.get());
            to->setMovingToParent(false);
        }
        if (auto d = self->delegate_.lock(); d && to) d->didShow(*self, *to, animated);
    };
    if (animated) {
        transition_ = Animator::shared().add({"navigation", navigationDuration, {}, std::nullopt}, finish);
    } else {
        finish(true);
    }
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    if (!controller) return;
    // Checked before anything changes, so a rejected push leaves the stack and a running
    // transition alone.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        throw std::logic_error("Pushing the same view controller instance more than once is not supported");
    }
    finishRunningTransition();
    auto from = stack_.empty() ? nullptr : stack_.back();
    stack_.push_back(controller);
    adopt(controller);
    show(from, controller, animated, true, {});
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    finishRunningTransition();
    // The root controller stays: with one left, the call returns null.
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    popped->willMove(nullptr);
    show(popped, stack_.back(), animated, false, {popped});
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController& controller,
                                                                                       bool animated) {
    finishRunningTransition();
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& c) { return c.get() == &controller; });
    // Nothing to do when the controller is not on the stack or is already its top.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // Copied before the erase. For A, B, C, D and a target of B this is C, D; the transition runs
    // from D to B, and C leaves without appearance calls.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    for (auto& c : popped) c->willMove(nullptr);
    show(from, stack_.back(), animated, false, popped);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(*stack_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    finishRunningTransition();
    auto from = stack_.empty() ? nullptr : stack_.back();
    // Controllers in both lists stay children and get no move calls. Replacing A, B, C by A, D
    // makes B and C leave and D arrive, with a push from C to D.
    std::vector<std::shared_ptr<ViewController>> leaving;
    for (auto& c : stack_) {
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            c->willMove(nullptr);
            leaving.push_back(c);
        }
    }
    std::vector<std::shared_ptr<ViewController>> arriving;
    for (auto& c : controllers) {
        if (std::find(stack_.begin(), stack_.end(), c) == stack_.end()) arriving.push_back(c);
    }
    stack_ = std::move(controllers);
    for (auto& c : arriving) adopt(c);
    auto to = stack_.empty() ? nullptr : stack_.back();
    // Controllers that arrive below the top are settled at once.
    for (auto& c : arriving) {
        if (c != to) c->didMove(this);
    }
    // If the new top was already on the stack, the change is shown as a pop and to gets no move
    // calls.
    bool toArrives = std::find(arriving.begin(), arriving.end(), to) != arriving.end();
    show(from, to, animated && from != to, toArrives, leaving);
}

NavigationBar& NavigationController::navigationBar() {
    // bar_ is created in loadView, so asking for the bar loads the view.
    loadViewIfNeeded();
    return *bar_;
}

Toolbar& NavigationController::toolbar() {
    loadViewIfNeeded();
    return *toolbar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    // Kept in a flag as well, so that it can be set before the view is loaded; the layout request
    // lets the content take or give up the space.
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    if (toolbar_) toolbar_->setHidden(hidden);
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
}

bool NavigationController::prefersStatusBarHidden() const {
    // The top controller decides; an empty stack falls back to false.
    return topViewController() ? topViewController()->prefersStatusBarHidden() : false;
}

bool NavigationController::prefersHomeIndicatorAutoHidden() const {
    return topViewController() ? topViewController()->prefersHomeIndicatorAutoHidden() : false;
}

InterfaceOrientationMask NavigationController::supportedInterfaceOrientations() const {
    return topViewController() ? topViewController()->supportedInterfaceOrientations()
                               : ViewController::supportedInterfaceOrientations();
}

}  // namespace orbis::ui
