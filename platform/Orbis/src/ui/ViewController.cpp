/*
 * Loads a controller's view on first use and moves the controller through appearance, containment,
 * modal presentation and segues. Appearance is a four-state machine: a begin call enters appearing
 * or disappearing, the matching end call settles it, and both pass on to children whose views sit
 * inside this one. Presentations are recorded on the root of the containment tree, so present(),
 * dismiss() and the unwind search first climb to that root. An animated change keeps its links and
 * views in an interim state until a finish callback runs, so a new present or dismiss settles the
 * running one first. Parents own children and presenters own presented controllers through shared
 * pointers; the pointers back are raw and are cleared by hand.
 */
#include "Orbis/UI/ViewController.hpp"

#include <algorithm>
#include <stdexcept>

#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Application.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/PopoverPresentationController.hpp"
#include "Orbis/UI/Screen.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/View.hpp"
#include "Orbis/UI/Window.hpp"

namespace orbis::ui {

namespace {
constexpr Seconds presentationDuration{0.3};
}

// Runs the animation block at once, inside this call; the completion waits in the queue until
// complete() is called. Either function may be empty.
void TransitionCoordinator::animateAlongside(const std::function<void()>& animation, std::function<void()> completion) {
    if (animation) animation();
    if (completion) completions_.push_back(std::move(completion));
}

void TransitionCoordinator::complete() {
    // The queue is moved to a local first, so a completion that registers another one appends to
    // the emptied member and not to the vector being looped over.
    auto completions = std::move(completions_);
    completions_.clear();
    for (auto& completion : completions) completion();
}

ViewController::ViewController() = default;

// Clears the raw pointers that lead back here, since the view, children and presented controller
// may have other owners and outlive this object. The view is left alone if it already belongs to
// another controller.
ViewController::~ViewController() {
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    for (auto& child : children_) child->parent_ = nullptr;
    if (presented_ && presented_->presenting_ == this) presented_->presenting_ = nullptr;
}

// MARK: View

std::shared_ptr<View> ViewController::view() {
    // An override of loadView() must call setView() before it uses view(): view_ is still null at
    // that point, so view() would call loadView() again without end. If the override sets nothing,
    // a plain screen-sized view is used. viewDidLoad() runs once view_ is set and can call view()
    // freely.
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    setView(std::make_shared<View>(Screen::main().bounds()));
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(this);
}

void ViewController::viewWillTransition(Size size, TransitionCoordinator& coordinator) {
    // Iterates over a copy, because a child's override may add or remove children; the copied
    // shared pointers also keep a removed child alive until the loop is done.
    auto children = children_;
    for (auto& child : children) child->viewWillTransition(size, coordinator);
}

// MARK: Appearance

std::vector<ViewController*> ViewController::appearanceChildren() const {
    // Skips children whose view is not loaded or is not inside this view, and uses viewIfLoaded()
    // so that asking does not load one. Such children get no appearance calls from this parent.
    std::vector<ViewController*> result;
    if (!view_) return result;
    for (auto& child : children_) {
        auto childView = child->viewIfLoaded();
        if (childView && childView->isDescendantOf(*view_)) result.push_back(child.get());
    }
    return result;
}

// Starts a transition unless the controller is already in, or heading for, the requested state;
// that early return also stops the forwarding to children. A transition can be reversed midway:
// begin(true), begin(false), end gives viewWillAppear, viewWillDisappear, viewDidDisappear and no
// viewDidAppear.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Keeps the controller alive while its callbacks run. Locking the weak pointer yields null for
    // a controller not held by a shared pointer, where shared_from_this() would throw.
    auto keep = weak_from_this().lock();
    if (appearing) {
        if (appearance_ == AppearanceState::appeared || appearance_ == AppearanceState::appearing) return;
        appearance_ = AppearanceState::appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == AppearanceState::disappeared || appearance_ == AppearanceState::disappearing) return;
        appearance_ = AppearanceState::disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    if (!forwardsAppearanceToChildren()) return;
    for (ViewController* child : appearanceChildren()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    // Copied before the callback, which may itself begin another transition and overwrite the
    // member. In a settled state this method does nothing, so an unmatched end call is harmless.
    bool animated = appearanceAnimated_;
    if (appearance_ == AppearanceState::appearing) {
        appearance_ = AppearanceState::appeared;
        viewDidAppear(animated);
    } else if (appearance_ == AppearanceState::disappearing) {
        appearance_ = AppearanceState::disappeared;
        viewDidDisappear(animated);
    } else {
        return;
    }
    if (!forwardsAppearanceToChildren()) return;
    for (ViewController* child : appearanceChildren()) child->endAppearanceTransition();
}

// Brings the appearance state in line when the view gains or loses a visible window. A controller
// without a parent is handled as if its parent had appeared, so it runs begin and end in one go.
// Under a parent that is still appearing or disappearing only the begin half runs, and the
// parent's own end call, when it forwards to children, completes it. A transition that has already
// begun is left alone by the state checks.
void ViewController::rootViewWindowChanged(Window* window) {
    bool onScreen = window && !window->isHidden();
    auto parentState = parent_ ? parent_->appearance_ : AppearanceState::appeared;
    if (onScreen) {
        if (appearance_ != AppearanceState::disappeared) return;
        if (parentState == AppearanceState::appeared) {
            beginAppearanceTransition(true, false);
            endAppearanceTransition();
        } else if (parentState == AppearanceState::appearing) {
            beginAppearanceTransition(true, false);
        }
    } else {
        if (appearance_ != AppearanceState::appeared) return;
        beginAppearanceTransition(false, false);
        if (parentState != AppearanceState::disappearing) endAppearanceTransition();
    }
}

// MARK: Title, navigation, editing

void ViewController::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    if (auto* nav = navigationController()) nav->itemsChanged();
}

// The search starts at the parent, so a navigation controller does not find itself; performSegue()
// tests for that case separately.
NavigationController* ViewController::navigationController() const {
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    }
    return nullptr;
}

void ViewController::setEditing(bool editing, bool) {
    editing_ = editing;
    if (editButtonItem_) {
        editButtonItem_->setTitle(editing ? "Done" : "Edit");
        editButtonItem_->setStyle(editing ? BarButtonItemStyle::done : BarButtonItemStyle::plain);
        if (auto* nav = navigationController()) nav->itemsChanged();
    }
}

std::shared_ptr<BarButtonItem> ViewController::editButtonItem() {
    if (!editButtonItem_) {
        editButtonItem_ = std::make_shared<BarButtonItem>(SystemItem::edit);
        // The action holds a raw pointer because a shared one would close a cycle: the controller
        // owns the item, the item owns the action, and the action would own the controller.
        ViewController* self = this;
        editButtonItem_->setAction([self](BarButtonItem&) { self->setEditing(!self->isEditing(), true); });
        if (editing_) editButtonItem_->setTitle("Done");
    }
    return editButtonItem_;
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    toolbarItems_ = std::move(items);
    if (auto* nav = navigationController()) nav->itemsChanged();
}

// MARK: Containment

void ViewController::addChild(std::shared_ptr<ViewController> child) {
    // Null, self and a child already here are ignored, so adding twice neither duplicates nor
    // reorders. A child of another parent is removed from there first. This method calls
    // willMove(this) but not didMove(this), while removeFromParent() calls didMove(nullptr) but
    // not willMove(nullptr); a container that needs the other half makes that call itself.
    if (!child || child.get() == this) return;
    if (child->parent_ == this) return;
    if (child->parent_) child->removeFromParent();
    child->willMove(this);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParent() {
    ViewController* parent = parent_;
    if (!parent) return;
    // The parent's list may hold the last reference, so without this one the erase could destroy
    // the controller before parent_ is cleared and didMove() is called.
    auto self = shared_from_this();
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    parent_ = nullptr;
    didMove(nullptr);
}

// MARK: Presentation

ViewController* ViewController::presentationContext() {
    // Climbs to the outermost container. If navigation controller N contains A and A presents B,
    // then B is stored in N's presented_, and presentedViewController() returns B from both N and
    // A.
    ViewController* c = this;
    while (c->parent_) c = c->parent_;
    return c;
}

ViewController* ViewController::presentedViewController() const {
    const ViewController* c = this;
    while (c->parent_) c = c->parent_;
    return c->presented_.get();
}

// Decides whether the presenter goes through a disappearance and has its view taken out of the
// window. With other styles it stays in place, still appeared, beneath the new view.
bool ViewController::presentsFullScreen() const {
    return presentationStyle_ == ModalPresentationStyle::fullScreen;
}

// Created on first request and then kept, so a caller can set the anchor before present(), which
// throws if a popover has none. Returns null when the controller would not be shown as a popover,
// even if the object was created earlier.
PopoverPresentationController* ViewController::popoverPresentationController() {
    bool popover = presentationStyle_ == ModalPresentationStyle::popover ||
                   (prefersPopoverOnTablet() && Device::current().userInterfaceIdiom() == InterfaceIdiom::pad);
    if (!popover) return nullptr;
    if (!popover_) popover_ = std::make_unique<PopoverPresentationController>();
    return popover_.get();
}

// Settles presentations and dismissals still animating along the chain, starting from the root
// container. An id of 0 means that no animation is recorded.
void ViewController::finishRunningPresentation() {
    ViewController* context = presentationContext();
    for (ViewController* c = context; c; c = c->presented_.get()) {
        if (c->presentationAnimation_ && Animator::shared().isRunning(c->presentationAnimation_)) {
            Animator::shared().finish(c->presentationAnimation_);
        }
        if (c->presentationAnimation_) c->presentationAnimation_ = 0;
    }
}

void ViewController::present(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion) {
    if (!controller) return;
    // Has to come before the presented_ check: a dismissal that is still animating keeps
    // presented_ set until its finish callback, and the new presentation would be dropped.
    finishRunningPresentation();
    ViewController* context = presentationContext();
    // These cases return silently and the completion is not called. A context holds one presented
    // controller at a time; to stack another, call present() on the one already shown, which has
    // no parent and so is its own context.
    if (context->presented_ || controller->presenting_ || controller->parent_) return;
    Window* window = context->view_ ? context->view_->window() : nullptr;
    if (!window) return;
    // Checked before the links below are set, so the exception leaves both controllers unlinked.
    if (auto* popover = controller->popoverPresentationController(); popover && !popover->hasAnchor()) {
        throw std::logic_error("A controller shown as a popover needs a source view or a bar button item");
    }
    auto contextRef = context->shared_from_this();
    bool fullScreen = controller->presentsFullScreen();
    // The links and the flag are set before the view loads, so viewDidLoad() and viewWillAppear()
    // can already see that the controller is being presented and by whom.
    context->presented_ = controller;
    controller->presenting_ = context;
    controller->beingPresented_ = true;

    auto view = controller->view();
    // Begun before the view enters the window. If insertion leads to rootViewWindowChanged(), it
    // then finds the state appearing and returns, where it would otherwise run a second,
    // unanimated transition.
    controller->beginAppearanceTransition(true, animated);
    if (fullScreen) context->beginAppearanceTransition(false, animated);
    view->setFrame(window->bounds());
    view->setAutoresizingMask(AutoresizingFlag::flexibleWidth | AutoresizingFlag::flexibleHeight);
    window->addSubview(view);

    // A full-screen presenter's view stays in the window until here, so it is still behind the new
    // one during the animation. It is removed while its controller is disappearing, and
    // viewDidDisappear() follows after the new controller's viewDidAppear(). The captured shared
    // pointers keep both controllers alive until then.
    auto finish = [contextRef, controller, fullScreen, completion = std::move(completion)](bool) {
        controller->presentationAnimation_ = 0;
        controller->beingPresented_ = false;
        if (fullScreen) {
            if (auto v = contextRef->viewIfLoaded()) v->removeFromSuperview();
        }
        controller->endAppearanceTransition();
        if (fullScreen) contextRef->endAppearanceTransition();
        Application::shared().updateSystemChrome();
        if (completion) completion();
    };
    if (animated) {
        controller->presentationAnimation_ =
            Animator::shared().add({"presentation", presentationDuration, {}, std::nullopt}, finish);
    } else {
        // Without animation the whole sequence, completion included, runs before present()
        // returns.
        finish(true);
    }
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    finishRunningPresentation();
    ViewController* context = presentationContext();
    // Dismisses what this context presents, or else the context itself. If R presents A and A
    // presents B, then R.dismiss() removes A and B, while A.dismiss() and B.dismiss() both remove
    // only B.
    ViewController* presenter = context->presented_ ? context : context->presenting_;
    if (!presenter || !presenter->presented_) return;
    auto presenterRef = presenter->shared_from_this();
    auto target = presenter->presented_;
    Window* window = target->view_ ? target->view_->window() : nullptr;

    // The presented chain from the target up, dismissed together.
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = target; c; c = c->presented_) chain.push_back(c);
    bool fullScreen = std::any_of(chain.begin(), chain.end(), [](auto& c) { return c->presentsFullScreen(); });

    // Goes from the topmost controller down. One that was covered by a full-screen controller has
    // already disappeared, so the begin and end calls do nothing for it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->beingDismissed_ = true;
        (*it)->beginAppearanceTransition(false, animated);
    }
    if (fullScreen && window) {
        presenter->beginAppearanceTransition(true, animated);
        // present() took this view out of the window, so it may have missed a resize and gets the
        // current bounds. It goes below the outgoing view, which stays on top until finish removes
        // it.
        auto presenterView = presenter->view();
        presenterView->setFrame(window->bounds());
        window->insertSubviewBelow(presenterView, *target->view_);
    }

    auto finish = [presenterRef, chain, fullScreen, completion = std::move(completion)](bool) {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            auto& c = *it;
            c->presentationAnimation_ = 0;
            if (auto v = c->viewIfLoaded()) v->removeFromSuperview();
        }
        // Links are cleared before the callbacks below, so code in viewDidDisappear() or the
        // completion can present again. Resetting presented_ may drop a controller's last outside
        // owner; the captured chain keeps it alive until the callbacks are done.
        for (auto& c : chain) {
            if (c->presenting_) c->presenting_->presented_.reset();
            c->presenting_ = nullptr;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            (*it)->beingDismissed_ = false;
            (*it)->endAppearanceTransition();
        }
        if (fullScreen) presenterRef->endAppearanceTransition();
        Application::shared().updateSystemChrome();
        if (completion) completion();
    };
    if (animated) {
        // Stored on the target, where finishRunningPresentation() finds it by following presented_
        // from the presenter.
        target->presentationAnimation_ =
            Animator::shared().add({"dismissal", presentationDuration, {}, std::nullopt}, finish);
    } else {
        finish(true);
    }
}

// MARK: System chrome

InterfaceOrientationMask ViewController::supportedInterfaceOrientations() const {
    return Device::current().userInterfaceIdiom() == InterfaceIdiom::pad ? orientations::all
                                                                         : orientations::allButUpsideDown;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    Application::shared().updateSystemChrome();
}

void ViewController::setNeedsUpdateOfHomeIndicatorAutoHidden() {
    Application::shared().updateSystemChrome();
}

// MARK: Segues

void ViewController::addSegue(SegueDefinition segue) {
    segues_.push_back(std::make_shared<const SegueDefinition>(std::move(segue)));
}

bool ViewController::hasSegue(const std::string& identifier) const {
    return std::any_of(segues_.begin(), segues_.end(), [&](auto& s) { return s->identifier == identifier; });
}

// Throws for an unknown identifier, which hasSegue() can rule out beforehand; among duplicates the
// first added wins. The destination is built only after shouldPerformSegue() agrees, and prepare()
// sees it before it is shown.
void ViewController::performSegue(const std::string& identifier, const void* sender) {
    auto it = std::find_if(segues_.begin(), segues_.end(), [&](auto& s) { return s->identifier == identifier; });
    if (it == segues_.end()) throw std::logic_error("Controller has no segue with identifier '" + identifier + "'");
    // Takes its own reference, since the hooks called below may add segues and make the vector
    // reallocate, which would invalidate the iterator.
    auto definition = *it;
    // An unwind can pop or dismiss this very controller and release its last owner while this
    // method is still running.
    auto keep = shared_from_this();
    if (!shouldPerformSegue(identifier, sender)) return;
    if (definition->kind == SegueDefinition::Kind::unwind) return performUnwind(*definition, sender);
    auto destination = definition->destination ? definition->destination() : nullptr;
    if (!destination) throw std::logic_error("Segue '" + identifier + "' has no destination");
    StoryboardSegue segue(identifier, *this, destination);
    prepare(segue, sender);
    // A show segue pushes onto this controller if it is a navigation controller, otherwise onto
    // the nearest one above it. With neither, it is presented modally like the remaining kinds.
    NavigationController* nav = dynamic_cast<NavigationController*>(this);
    if (!nav) nav = navigationController();
    if (definition->kind == SegueDefinition::Kind::show && nav) {
        nav->pushViewController(destination, definition->animated);
    } else {
        present(destination, definition->animated);
    }
}

void ViewController::performUnwind(const SegueDefinition& definition, const void* sender) {
    // Candidates: the controllers below this one in its navigation stack, then
    // those that present its stack, nearest first.
    ViewController* target = nullptr;
    // For a stack of A, B, C with C unwinding, B is asked first, then A, then the search moves to
    // whatever presents the stack. The controller that started the unwind is skipped even if it
    // has the action.
    for (ViewController* c = this; c && !target; c = c->presentationContext()->presenting_) {
        ViewController* stackOwner = c;
        NavigationController* nav = dynamic_cast<NavigationController*>(c->presentationContext());
        if (nav) {
            const auto& stack = nav->viewControllers();
            for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                if ((*it).get() != this && (*it)->canPerformUnwindAction(definition.unwindAction)) {
                    target = it->get();
                    break;
                }
            }
        } else if (stackOwner != this && stackOwner->canPerformUnwindAction(definition.unwindAction)) {
            target = stackOwner;
        }
    }
    if (!target) return;
    auto targetRef = target->shared_from_this();
    StoryboardSegue segue(definition.identifier, *this, targetRef);
    prepare(segue, sender);
    // The action runs before anything is dismissed or popped, so it can still read from the source
    // controller in place. What lies above the target's container is dismissed next, and then the
    // target's own stack is popped back to it.
    target->performUnwindAction(definition.unwindAction, segue);
    if (target->presentedViewController()) target->dismiss(definition.animated);
    if (NavigationController* nav = target->navigationController()) {
        nav->popToViewController(*target, definition.animated);
    }
}

void ViewController::addUnwindAction(std::string name, std::function<void(StoryboardSegue&)> action) {
    unwindActions_.emplace_back(std::move(name), std::move(action));
}

bool ViewController::canPerformUnwindAction(const std::string& name) const {
    return std::any_of(unwindActions_.begin(), unwindActions_.end(), [&](auto& a) { return a.first == name; });
}

// Runs the first non-empty action of that name and stops. An entry with an empty function still
// counts for canPerformUnwindAction(), so it marks a place to unwind to without running code
// there.
void ViewController::performUnwindAction(const std::string& name, StoryboardSegue& segue) {
    for (auto& [actionName, action] : unwindActions_) {
        if (actionName == name && action) return action(segue);
    }
}

}  // namespace orbis::ui
