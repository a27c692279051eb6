/*
 * Hosts the root and presented controllers' views as direct subviews, tells those controllers
 * about visibility and size changes, and routes touches. A new touch is hit-tested once and bound
 * to a view and a list of gesture recognizers, which it keeps for its later phases. Each event
 * then goes to the recognizers, next to the views, and last to a reset step for touches that are
 * done. The withheld flag on a touch links the first two stages: once cancelTouchesInViews() sets
 * it, view delivery skips that touch. Layout requests are gathered into one pass on the main
 * queue.
 */
#include "Orbis/UI/Window.hpp"

#include <algorithm>
#include <map>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Application.hpp"
#include "Orbis/UI/Control.hpp"
#include "Orbis/UI/DisplayBackend.hpp"
#include "Orbis/UI/GestureRecognizer.hpp"
#include "Orbis/UI/Screen.hpp"
#include "Orbis/UI/TapGestureRecognizer.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace orbis::ui {

namespace {

bool isSingleTap(const GestureRecognizer& r) {
    auto* tap = dynamic_cast<const TapGestureRecognizer*>(&r);
    return tap && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1;
}

// The controllers whose views are the window's direct subviews: the root and
// the presented ones.
std::vector<ViewController*> hostedControllers(const Window& window) {
    // Looks at direct subviews only; nested child controllers are reached through their parents'
    // forwarding.
    std::vector<ViewController*> result;
    for (auto& subview : window.subviews()) {
        if (ViewController* c = subview->viewController()) result.push_back(c);
    }
    return result;
}

}  // namespace

Window::Window() : Window(Screen::main().bounds()) {}

Window::Window(Rect frame) : View(frame) {
    // A window starts hidden and is shown by makeKeyAndVisible() or setHidden(false). The base
    // version is called directly, as there are no controllers to notify yet.
    View::setHidden(true);
}

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootViewController_) return;
    auto old = rootViewController_;
    rootViewController_ = controller;
    if (old) {
        // The old view is removed only if it is still directly in this window, since it may have
        // been moved elsewhere in the meantime.
        if (auto view = old->viewIfLoaded(); view && view->superview() == this) view->removeFromSuperview();
    }
    if (controller) {
        auto view = controller->view();
        view->setFrame(bounds());
        view->setAutoresizingMask(AutoresizingFlag::flexibleWidth | AutoresizingFlag::flexibleHeight);
        // Index 0 puts the root view at the back, so views of presented controllers stay in front
        // when the root is replaced.
        insertSubview(view, 0);
    }
    if (isKeyWindow()) Application::shared().updateSystemChrome();
}

void Window::makeKeyAndVisible() {
    // shared_from_this() throws unless a shared pointer owns the window, so a window on the stack
    // cannot be made key.
    Application::shared().setKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
    setHidden(false);
    Application::shared().updateSystemChrome();
    displayNeedsUpdate();
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow() == this;
}

void Window::setHidden(bool hidden) {
    if (hidden == isHidden()) return;
    // The flag has to change before the controllers are told, because rootViewWindowChanged()
    // reads isHidden() to choose between appearing and disappearing.
    View::setHidden(hidden);
    for (ViewController* controller : hostedControllers(*this)) controller->rootViewWindowChanged(this);
    if (!hidden) setNeedsLayout();
}

// A pure move skips the transition. On a resize, say 400x800 to 800x400, controllers hear of the
// new size while the window still has the old bounds, and blocks they pass to animateAlongside()
// run at that point too. The frame then changes at once.
void Window::setFrame(Rect frame) {
    Size old = bounds().size;
    if (frame.size == old) return View::setFrame(frame);
    auto coordinator = std::make_shared<TransitionCoordinator>(Seconds(0.3));
    std::vector<std::shared_ptr<ViewController>> controllers;
    // Strong references, because a controller's handler may remove another one before its turn
    // comes.
    for (ViewController* c : hostedControllers(*this)) controllers.push_back(c->shared_from_this());
    for (auto& c : controllers) c->viewWillTransition(frame.size, *coordinator);
    View::setFrame(frame);
    // Calls the queued completions when the transition time is over; the captured pointer keeps
    // the coordinator alive until then.
    Animator::shared().add({"rotation", coordinator->transitionDuration(), {}, std::nullopt},
                           [coordinator](bool) { coordinator->complete(); });
}

View* Window::firstResponder() const {
    // The responder is held weakly, so the result is null once the view is gone, and the returned
    // pointer does not keep the view alive.
    return firstResponder_.lock().get();
}

void Window::setFirstResponder(View* view) {
    if (view) {
        firstResponder_ = view->weak_from_this();
    } else {
        firstResponder_.reset();
    }
}

ViewController* Window::topmostViewController() const {
    ViewController* top = rootViewController_.get();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

// Several calls in one turn of the main queue lead to a single pass, as the flag stays set until
// the block runs. Nothing is queued while no shared pointer owns the window yet, and the weak
// capture lets the window be destroyed before the block runs.
void Window::scheduleLayoutPass() {
    displayNeedsUpdate();
    std::weak_ptr<View> weak = weak_from_this();
    if (layoutPassScheduled_ || weak.expired()) return;
    layoutPassScheduled_ = true;
    DispatchQueue::main().async([weak] {
        auto window = std::static_pointer_cast<Window>(weak.lock());
        if (!window) return;
        // Cleared before the layout, so that a request made during the pass can queue another one.
        window->layoutPassScheduled_ = false;
        window->layoutIfNeeded();
    });
}

// MARK: Events

void Window::touchesBegan(const TouchSet& touches, const Event& event) {
    Application::shared().touchesBegan(touches, event);
}

void Window::sendEvent(const Event& event) {
    auto keep = shared_from_this();
    for (auto& touch : event.allTouches()) {
        // A touch is bound in its began phase and keeps its view even when the finger moves off
        // it. One that hits nothing stays without view and recognizers, and its later phases are
        // ignored.
        if (touch->phase() != TouchPhase::began || touch->view()) continue;
        View* hit = hitTest(touch->location(nullptr), &event);
        if (!hit) continue;
        touch->setView(hit->shared_from_this());
        collectRecognizers(*touch, *hit);
        for (auto& recognizer : touch->gestureRecognizers()) recognizer->addTouch(touch);
    }
    // Recognizers come first so that one of them can withhold a touch in time for view delivery of
    // the same event.
    deliverToRecognizers(event);
    deliverToViews(event);
    finishEvent(event);
}

void Window::collectRecognizers(Touch& touch, View& hit) {
    std::vector<std::shared_ptr<GestureRecognizer>> list;
    bool belowControl = false;
    for (View* v = &hit; v; v = v->superview()) {
        for (auto& recognizer : v->gestureRecognizers()) {
            if (!recognizer->isEnabled()) continue;
            if (belowControl && isSingleTap(*recognizer)) continue;
            if (auto d = recognizer->delegate().lock(); d && !d->shouldReceiveTouch(*recognizer, touch)) continue;
            list.push_back(recognizer);
        }
        // Set after this view's own recognizers were collected, so an enabled control keeps its
        // single taps while those of its ancestors are dropped. A button in a tappable row thus
        // takes the tap alone, but a pan on the row still gets the touch. A disabled control does
        // not block the row.
        if (auto* control = dynamic_cast<Control*>(v); control && control->isEnabled()) belowControl = true;
    }
    touch.setGestureRecognizers(std::move(list));
}

void Window::deliverToRecognizers(const Event& event) {
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    for (auto& touch : event.allTouches()) {
        for (auto& r : touch->gestureRecognizers()) {
            // A recognizer following two touches appears in both lists but is to be called once
            // per phase, with both touches together.
            if (std::find(recognizers.begin(), recognizers.end(), r) == recognizers.end()) recognizers.push_back(r);
        }
    }
    for (auto& r : recognizers) {
        TouchSet began, moved, ended, cancelled;
        for (auto& touch : event.touchesFor(*r)) {
            switch (touch->phase()) {
                case TouchPhase::began:
                    began.push_back(touch);
                    break;
                case TouchPhase::moved:
                    moved.push_back(touch);
                    break;
                case TouchPhase::ended:
                    ended.push_back(touch);
                    break;
                case TouchPhase::cancelled:
                    cancelled.push_back(touch);
                    break;
                case TouchPhase::stationary:
                    break;
            }
        }
        using State = GestureRecognizer::State;
        // Evaluated anew before each phase, because the handler just called may have failed,
        // cancelled or disabled the recognizer. If touchesBegan() makes it fail, the moved touches
        // of the same event are not delivered to it.
        auto live = [&r] { return r->isEnabled() && r->state() != State::failed && r->state() != State::cancelled; };
        if (!began.empty() && live()) r->touchesBegan(began, event);
        if (!moved.empty() && live()) r->touchesMoved(moved, event);
        if (!ended.empty() && live()) r->touchesEnded(ended, event);
        if (!cancelled.empty() && live()) r->touchesCancelled(cancelled, event);
    }
}

// Groups touches by view, in order of first appearance, so a view gets one call per phase. The
// shared pointer in each group keeps a view alive if an earlier handler removes it.
void Window::deliverToViews(const Event& event) {
    struct Phases {
        std::shared_ptr<View> view;
        TouchSet began, moved, ended, cancelled;
    };
    std::vector<Phases> groups;
    for (auto& touch : event.allTouches()) {
        auto view = touch->view();
        if (!view || touch->isWithheldFromView()) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.view == view; });
        if (it == groups.end()) it = groups.insert(groups.end(), Phases{view, {}, {}, {}, {}});
        switch (touch->phase()) {
            case TouchPhase::began:
                it->began.push_back(touch);
                break;
            case TouchPhase::moved:
                it->moved.push_back(touch);
                break;
            case TouchPhase::ended:
                it->ended.push_back(touch);
                break;
            case TouchPhase::cancelled:
                it->cancelled.push_back(touch);
                break;
            case TouchPhase::stationary:
                break;
        }
    }
    for (auto& g : groups) {
        if (!g.began.empty()) g.view->touchesBegan(g.began, event);
        if (!g.moved.empty()) g.view->touchesMoved(g.moved, event);
        if (!g.ended.empty()) g.view->touchesEnded(g.ended, event);
        if (!g.cancelled.empty()) g.view->touchesCancelled(g.cancelled, event);
    }
}

// Runs after view delivery, so recognizers keep their final state while the views handle the
// event. A recognizer with two finished touches is asked twice.
void Window::finishEvent(const Event& event) {
    for (auto& touch : event.allTouches()) {
        if (!touch->isDone()) continue;
        auto recognizers = touch->gestureRecognizers();
        for (auto& r : recognizers) r->resetIfFinished();
    }
}

// Sends touchesCancelled() to the views once per view and stops further delivery to them. Touches
// already withheld are skipped, so repeating the call does not cancel twice.
void cancelTouchesInViews(const TouchSet& touches, const Event* event) {
    std::map<View*, std::pair<std::shared_ptr<View>, TouchSet>> byView;
    for (auto& touch : touches) {
        auto view = touch->view();
        if (!view || touch->isWithheldFromView()) continue;
        auto& entry = byView[view.get()];
        entry.first = view;
        entry.second.push_back(touch);
        // Marked before any handler runs, so a handler that calls back into this function finds
        // the touch already withheld.
        touch->withholdFromView();
    }
    for (auto& [raw, entry] : byView) {
        // Without an event, one is built from this view's touches. The list is not empty, as an
        // entry is created only when a touch is added to it.
        Event cancel = event ? *event : Event(entry.second, entry.second.front()->timestamp());
        entry.first->touchesCancelled(entry.second, cancel);
    }
}

}  // namespace orbis::ui
