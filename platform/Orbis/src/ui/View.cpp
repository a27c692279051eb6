/*
 * Implements the base view: a tree of subviews with geometry, touch routing, first responder
 * handling, gesture recognisers and layout. Parents own their children through shared pointers,
 * and children point back with a raw superview_ that must be cleared when the link ends. Position
 * is stored as bounds, centre and transform, and the frame is worked out from these. Changes mark
 * views as needing layout, and layoutIfNeeded later walks down the tree and resolves them. Moving
 * a view between parents or windows sends callbacks before and after the change, in an order that
 * other code can observe.
 */
#include "Orbis/UI/View.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ConstraintSolver.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/DisplayBackend.hpp"
#include "Orbis/UI/GestureRecognizer.hpp"
#include "Orbis/UI/Touch.hpp"
#include "Orbis/UI/ViewController.hpp"
#include "Orbis/UI/Window.hpp"

namespace orbis::ui {

namespace {

void notifyWillMoveToWindow(View& view, Window* window) {
    view.willMoveToWindow(window);
    // The subview list is copied because a callback may change it during the walk.
    auto subviews = view.subviews();
    for (auto& subview : subviews) notifyWillMoveToWindow(*subview, window);
}

void notifyDidMoveToWindow(View& view, Window* window) {
    // Keep the subtree alive while controllers react.
    auto keep = view.shared_from_this();
    view.didMoveToWindow();
    if (window) view.setNeedsLayout();
    if (ViewController* controller = view.viewController()) controller->rootViewWindowChanged(window);
    auto subviews = view.subviews();
    for (auto& subview : subviews) {
        // A callback may have moved this child elsewhere, in which case it is no longer part of
        // this move.
        if (subview->superview() == &view) notifyDidMoveToWindow(*subview, window);
    }
}

// Inverse of the 2x2 part of a transform applied to a vector.
Point inverseApply(const AffineTransform& t, Point v) {
    // A scale of 2 on both axes has determinant 4 and turns (4, 6) into (2, 3). A determinant near
    // zero has no usable inverse, so the vector is returned unchanged instead of being divided by
    // almost nothing.
    double det = t.a * t.d - t.b * t.c;
    if (std::abs(det) < 1e-12) return v;
    return {(t.d * v.x - t.c * v.y) / det, (-t.b * v.x + t.a * v.y) / det};
}

// Deactivates the constraints of `view`'s subtree that name views outside it.
void dropOutsideConstraints(View& root, View& view) {
    // Works on a copy, so deactivating a constraint cannot disturb the loop if that edits the
    // view's own list.
    auto constraints = view.constraints();
    for (auto& constraint : constraints) {
        auto inside = [&root](const LayoutItem& item) {
            return item.view == &root || (item.view && item.view->isDescendantOf(root));
        };
        bool firstInside = inside(constraint->firstItem());
        // A constraint without a second item, such as a fixed width, is judged by its first item
        // alone.
        bool secondInside = !constraint->secondItem() || inside(*constraint->secondItem());
        if (!firstInside || !secondInside) constraint->setActive(false);
    }
    for (auto& subview : view.subviews()) dropOutsideConstraints(root, *subview);
}

}  // namespace

View::View() : View(Rect{}) {}

// The frame is split into a size with a zero bounds origin and a centre: (10, 20, 100, 50) gives
// size 100 by 50 and centre (60, 45).
View::View(Rect frame) : bounds_{{0, 0}, frame.size}, center_{frame.center()} {}

View::~View() {
    // Children may outlive this view through other owners, so their raw pointers back to it have
    // to be cleared.
    for (auto& subview : subviews_) subview->superview_ = nullptr;
    auto constraints = constraints_;
    for (auto& constraint : constraints) constraint->setActive(false);
    // Recognisers can be shared as well, and are detached so they do not keep a pointer to a
    // destroyed view.
    for (auto& recognizer : recognizers_) recognizer->attach(nullptr);
    if (viewController_) viewController_ = nullptr;
}

bool View::decode(const Coder& coder) {
    // The locals start from the current values and nothing is stored until the reads have
    // succeeded, so a failed decode leaves the view as it was.
    Rect frame = this->frame();
    bool hidden = hidden_;
    double alpha = alpha_;
    double tag = tag_;
    Color background = backgroundColor_.value_or(Color::clear());
    bool interaction = userInteractionEnabled_;
    std::string label, identifier;
    bool ok = coder.read("frame", frame) && coder.read("hidden", hidden) && coder.read("alpha", alpha) &&
              coder.read("tag", tag) && coder.read("backgroundColor", background) &&
              coder.read("userInteractionEnabled", interaction) && coder.read("accessibilityLabel", label) &&
              coder.read("accessibilityIdentifier", identifier);
    if (!ok) return false;
    setFrame(frame);
    hidden_ = hidden;
    alpha_ = alpha;
    tag_ = static_cast<int>(tag);
    // Without this check, a view with no background colour would end up with an explicit clear one
    // when the key is absent.
    if (coder.contains("backgroundColor")) backgroundColor_ = background;
    userInteractionEnabled_ = interaction;
    if (coder.contains("accessibilityLabel")) accessibilityLabel_ = label;
    if (coder.contains("accessibilityIdentifier")) accessibilityIdentifier_ = identifier;
    return true;
}

// Sets a property by name. The value must hold exactly the expected type: a wrong type or an
// unknown key falls through to the final false. The comma expressions perform the assignment and
// then return true. Tags arrive as doubles and lose their fraction, so 3.9 becomes 3.
bool View::setValue(const std::string& key, const AttributeValue& value) {
    if (key == "hidden" || key == "isHidden") {
        if (auto* b = std::get_if<bool>(&value)) return setHidden(*b), true;
    } else if (key == "alpha") {
        if (auto* d = std::get_if<double>(&value)) return setAlpha(*d), true;
    } else if (key == "backgroundColor") {
        if (auto* c = std::get_if<Color>(&value)) return setBackgroundColor(*c), true;
    } else if (key == "layer.cornerRadius" || key == "cornerRadius") {
        if (auto* d = std::get_if<double>(&value)) return layer_.cornerRadius = *d, true;
    } else if (key == "accessibilityLabel") {
        if (auto* s = std::get_if<std::string>(&value)) return accessibilityLabel_ = *s, true;
    } else if (key == "accessibilityIdentifier") {
        if (auto* s = std::get_if<std::string>(&value)) return accessibilityIdentifier_ = *s, true;
    } else if (key == "tag") {
        if (auto* d = std::get_if<double>(&value)) return tag_ = static_cast<int>(*d), true;
    }
    return false;
}

// MARK: Geometry

Rect View::frame() const {
    Size size = bounds_.size;
    if (transform_.isIdentity()) return {{center_.x - size.width / 2, center_.y - size.height / 2}, size};
    // With a transform, the frame is the box around the four transformed corners. A 100 by 50 view
    // centred at (50, 50) and turned a quarter has corners at x ±25 and y ±50, which gives the
    // frame (25, 0, 50, 100).
    Point corners[4] = {{-size.width / 2, -size.height / 2},
                        {size.width / 2, -size.height / 2},
                        {-size.width / 2, size.height / 2},
                        {size.width / 2, size.height / 2}};
    // Extreme starting values guarantee that the first corner replaces them.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (Point corner : corners) {
        Point p = transform_.apply(corner);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {center_.x + minX, center_.y + minY, maxX - minX, maxY - minY};
}

void View::setFrame(Rect frame) {
    // Called before the fields change, while the animator can still read the old values.
    Animator::willChange(*this);
    Size old = bounds_.size;
    center_ = frame.center();
    // Under a transform the frame is only a surrounding box, from which the real size is not
    // recovered, so just the centre moves.
    if (transform_.isIdentity()) bounds_.size = frame.size;
    if (old != bounds_.size) {
        applyAutoresizing(old, bounds_.size);
        setNeedsLayout();
    }
}

void View::setBounds(Rect bounds) {
    Animator::willChange(*this);
    Size old = bounds_.size;
    bounds_ = bounds;
    // The centre stays put, so a new size grows the view evenly on both sides. A change of origin
    // alone, as in scrolling, needs no new layout.
    if (old != bounds_.size) {
        applyAutoresizing(old, bounds_.size);
        setNeedsLayout();
    }
}

void View::setCenter(Point center) {
    Animator::willChange(*this);
    center_ = center;
}

void View::setTransform(const AffineTransform& transform) {
    Animator::willChange(*this);
    // The bounds size is unaffected by a transform, so subviews need no layout.
    transform_ = transform;
}

void View::applyAutoresizing(Size oldSize, Size newSize) {
    if (!autoresizesSubviews_) return;
    double dw = newSize.width - oldSize.width;
    double dh = newSize.height - oldSize.height;
    for (auto& subview : subviews_) {
        // Subviews placed by constraints are skipped, as the constraint pass decides their frames.
        if (!subview->translatesMask_ || subview->autoresizingMask_.empty()) continue;
        AutoresizingMask mask = subview->autoresizingMask_;
        Rect f = subview->frame();
        // Splits the change evenly among the flexible parts of one axis. If the parent grows by 30
        // with a flexible left margin and width, the origin and the length each gain 15. A
        // flexible trailing margin takes its share simply by not passing it on, and with no
        // flexible part nothing changes.
        auto distribute = [](double delta, bool lead, bool size, bool trail, double& origin, double& length) {
            int parts = int(lead) + int(size) + int(trail);
            if (parts == 0) return;
            double share = delta / parts;
            if (lead) origin += share;
            if (size) length += share;
        };
        distribute(dw, mask.contains(AutoresizingFlag::flexibleLeftMargin),
                   mask.contains(AutoresizingFlag::flexibleWidth), mask.contains(AutoresizingFlag::flexibleRightMargin),
                   f.origin.x, f.size.width);
        distribute(dh, mask.contains(AutoresizingFlag::flexibleTopMargin),
                   mask.contains(AutoresizingFlag::flexibleHeight),
                   mask.contains(AutoresizingFlag::flexibleBottomMargin), f.origin.y, f.size.height);
        // setFrame applies the same rule to the subview's own children when its size changes, so
        // resizing spreads down the tree.
        subview->setFrame(f);
    }
}

// MARK: Appearance

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    // A hidden view should not keep receiving input, so it gives up first responder status.
    if (hidden && isFirstResponder()) resignFirstResponder();
    if (superview_) superview_->setNeedsLayout();
}

void View::setAlpha(double alpha) {
    Animator::willChange(*this);
    alpha_ = std::clamp(alpha, 0.0, 1.0);
}

void View::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
}

Color View::tintColor() const {
    // The nearest view with its own tint wins, starting with this one. The default applies when
    // the chain has none.
    for (const View* v = this; v; v = v->superview_) {
        if (v->tintColor_) return *v->tintColor_;
    }
    return Color::defaultTint();
}

void View::setTintColor(std::optional<Color> color) {
    tintColor_ = color;
}

View* View::viewWithTag(int tag) {
    // Searches depth first, parent before children, so with duplicate tags the first one met is
    // returned.
    if (tag_ == tag) return this;
    for (auto& subview : subviews_) {
        if (View* found = subview->viewWithTag(tag)) return found;
    }
    return nullptr;
}

// MARK: Hierarchy

void View::addSubview(std::shared_ptr<View> view) {
    insertSubviewAt(std::move(view), subviews_.size());
}

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) {
    insertSubviewAt(std::move(view), index);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View& sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == &sibling; });
    // An unknown sibling puts the view at the end, in front of the others.
    std::size_t index = it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()) + 1;
    if (view->superview_ == this) {
        auto current = std::find(subviews_.begin(), subviews_.end(), view);
        // The view is taken out before it is put back, which shifts later entries down by one.
        // Moving A above C in [A, B, C] starts with index 3, corrected to 2, and gives [B, C, A].
        if (current - subviews_.begin() < std::ptrdiff_t(index)) --index;
    }
    insertSubviewAt(std::move(view), index);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View& sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == &sibling; });
    // An unknown sibling puts the view at the very back.
    std::size_t index = it == subviews_.end() ? 0 : std::size_t(it - subviews_.begin());
    if (view->superview_ == this) {
        auto current = std::find(subviews_.begin(), subviews_.end(), view);
        // The same shift applies here: moving A below C in [A, B, C] turns index 2 into 1 and
        // gives [B, A, C].
        if (current - subviews_.begin() < std::ptrdiff_t(index)) --index;
    }
    insertSubviewAt(std::move(view), index);
}

void View::insertSubviewAt(std::shared_ptr<View> view, std::size_t index) {
    if (!view) throw std::invalid_argument("View::addSubview: no view");
    // Adding an ancestor would close a loop in the tree, and the walks up superview_ would then
    // not end.
    if (view.get() == this || isDescendantOf(*view)) {
        throw std::logic_error("View::addSubview: a view cannot be added to itself or to its own subtree");
    }
    // Reordering within the same parent sends no move callbacks, since neither parent nor window
    // changes.
    if (view->superview_ == this) {
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
        subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
        setNeedsLayout();
        return;
    }
    Window* oldWindow = view->window();
    Window* newWindow = window();
    // The will-move callbacks run while the view is still in its old place, and are skipped when
    // the window stays the same.
    if (oldWindow != newWindow) notifyWillMoveToWindow(*view, newWindow);
    view->willMoveToSuperview(this);
    if (View* old = view->superview_) {
        // The view leaves its old parent here rather than through removeFromSuperview, so it does
        // not report a stop at having no parent or window.
        old->willRemoveSubview(*view);
        old->subviews_.erase(std::find(old->subviews_.begin(), old->subviews_.end(), view));
        old->setNeedsLayout();
    }
    // The index is clamped, so a too large value appends.
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
    view->superview_ = this;
    if (oldWindow != newWindow) {
        if (oldWindow) {
            View* responder = oldWindow->firstResponder();
            // The old window must not keep a first responder that now lives elsewhere. It is
            // cleared without asking the responder.
            if (responder && (responder == view.get() || responder->isDescendantOf(*view))) {
                oldWindow->setFirstResponder(nullptr);
            }
        }
        notifyDidMoveToWindow(*view, newWindow);
    }
    view->didMoveToSuperview();
    didAddSubview(*view);
    setNeedsLayout();
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // The parent's list may hold the last owning pointer, so this one keeps the view alive until
    // the function ends.
    auto self = shared_from_this();
    Window* oldWindow = window();
    if (oldWindow) notifyWillMoveToWindow(*this, nullptr);
    willMoveToSuperview(nullptr);
    parent->willRemoveSubview(*this);
    if (oldWindow) {
        View* responder = oldWindow->firstResponder();
        if (responder && (responder == this || responder->isDescendantOf(*this))) {
            // Resigning happens while the view is still attached, because resignFirstResponder
            // finds the window through the superview chain. If the responder refuses, the next
            // line clears it anyway.
            responder->resignFirstResponder();
            if (oldWindow->firstResponder() == responder) oldWindow->setFirstResponder(nullptr);
        }
    }
    parent->subviews_.erase(std::find(parent->subviews_.begin(), parent->subviews_.end(), self));
    superview_ = nullptr;
    // Constraints that reach outside the removed subtree are deactivated, while those wholly
    // inside it stay active for when it is added again.
    dropOutsideConstraints(*this, *this);
    if (oldWindow) notifyDidMoveToWindow(*this, nullptr);
    didMoveToSuperview();
    parent->setNeedsLayout();
}

void View::bringSubviewToFront(const View& view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == &view; });
    if (it == subviews_.end()) return;
    // Keeps the view alive while it is out of the list. Later entries are in front, as hitTest
    // tries them first.
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void View::sendSubviewToBack(const View& view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == &view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

bool View::isDescendantOf(const View& view) const {
    for (const View* v = this; v; v = v->superview_) {
        // A view counts as a descendant of itself.
        if (v == &view) return true;
    }
    return false;
}

Window* View::window() const {
    const View* top = this;
    while (top->superview_) top = top->superview_;
    // A plain root view answers null here, so a result other than null needs a root whose own
    // window() overrides this one.
    return top == this ? nullptr : top->window();
}

ViewController* View::owningViewController() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->viewController_) return v->viewController_;
    }
    return nullptr;
}

// MARK: Coordinates

namespace {

// From `view`'s bounds coordinates to its superview's.
Point toSuperview(const View& view, Point p) {
    Rect b = view.bounds();
    // Positions are measured from the bounds centre, where transforms are anchored. With bounds
    // (0, 100, 200, 200), centre (100, 100) and no transform, the point (10, 150) becomes (-90,
    // -50) and then (10, 50), so the bounds origin acts as a scroll offset.
    Point v{p.x - b.midX(), p.y - b.midY()};
    Point t = view.transform().apply(v);
    return {view.center().x + t.x, view.center().y + t.y};
}

Point fromSuperview(const View& view, Point p) {
    Rect b = view.bounds();
    Point v{p.x - view.center().x, p.y - view.center().y};
    // Undoes toSuperview step by step: subtract the centre, invert the transform, add the bounds
    // centre.
    Point t = inverseApply(view.transform(), v);
    return {t.x + b.midX(), t.y + b.midY()};
}

Point toRoot(const View& view, Point p) {
    // Stops at the view without a superview, so the result is in the root's own bounds coordinates
    // and its centre and transform play no part.
    for (const View* v = &view; v->superview(); v = v->superview()) p = toSuperview(*v, p);
    return p;
}

Point fromRoot(const View& view, Point p) {
    std::vector<const View*> chain;
    for (const View* v = &view; v->superview(); v = v->superview()) chain.push_back(v);
    // The chain was collected from the view upwards, but conversion has to go from the root down,
    // hence the reverse walk.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuperview(**it, p);
    return p;
}

}  // namespace

Point View::convertPointTo(Point point, const View* view) const {
    // Conversion goes through the root, so the two views need a common one. A null target means
    // root coordinates.
    Point root = toRoot(*this, point);
    return view ? fromRoot(*view, root) : root;
}

Point View::convertPointFrom(Point point, const View* view) const {
    Point root = view ? toRoot(*view, point) : point;
    return fromRoot(*this, root);
}

Rect View::convertRectTo(Rect rect, const View* view) const {
    Point a = convertPointTo(rect.origin, view);
    Point b = convertPointTo({rect.maxX(), rect.maxY()}, view);
    // A transform can swap the converted corners, so the smaller coordinates become the origin and
    // the differences are made positive.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

Rect View::convertRectFrom(Rect rect, const View* view) const {
    Point a = convertPointFrom(rect.origin, view);
    Point b = convertPointFrom({rect.maxX(), rect.maxY()}, view);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// MARK: Touches

View* View::hitTest(Point point, const Event* event) {
    if (hidden_ || !userInteractionEnabled_ || alpha_ <= 0.01) return nullptr;
    // A point outside the bounds also rules out the subviews, even where they extend past this
    // view.
    if (!pointInside(point, event)) return nullptr;
    auto subviews = subviews_;
    // Goes from last to first, because later subviews lie in front and should win.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        Point local = fromSuperview(**it, point);
        if (View* hit = (*it)->hitTest(local, event)) return hit;
    }
    return this;
}

bool View::pointInside(Point point, const Event*) const {
    return bounds_.contains(point);
}

void View::forwardTouches(void (View::*method)(const TouchSet&, const Event&), const TouchSet& touches,
                          const Event& event) {
    // The call through a member pointer is still virtual, so the superview's override runs. An
    // unhandled touch thus climbs the tree until an override takes it or the root is reached.
    if (superview_) (superview_->*method)(touches, event);
}

void View::touchesBegan(const TouchSet& t, const Event& e) {
    forwardTouches(&View::touchesBegan, t, e);
}
void View::touchesMoved(const TouchSet& t, const Event& e) {
    forwardTouches(&View::touchesMoved, t, e);
}
void View::touchesEnded(const TouchSet& t, const Event& e) {
    forwardTouches(&View::touchesEnded, t, e);
}
void View::touchesCancelled(const TouchSet& t, const Event& e) {
    forwardTouches(&View::touchesCancelled, t, e);
}

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    Window* w = window();
    if (!w) return false;
    View* current = w->firstResponder();
    if (current == this) return true;
    // The current responder can refuse to give way, and then nothing changes.
    if (current && !current->resignFirstResponder()) return false;
    w->setFirstResponder(this);
    return true;
}

bool View::resignFirstResponder() {
    Window* w = window();
    // Clears the window's responder only if it is this view, so a stray call does not take focus
    // from another.
    if (w && w->firstResponder() == this) w->setFirstResponder(nullptr);
    return true;
}

bool View::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder() == this;
}

bool View::endEditing(bool force) {
    Window* w = window();
    View* responder = w ? w->firstResponder() : nullptr;
    // Returns false when the responder is neither this view nor inside it, even if force is set.
    if (!responder || !(responder == this || responder->isDescendantOf(*this))) return false;
    bool resigned = responder->resignFirstResponder();
    // With force, a refusal is overridden by clearing the window's responder directly.
    if (!resigned && force) w->setFirstResponder(nullptr);
    return resigned || force;
}

// MARK: Gesture recognisers

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recogniser serves one view at a time, so it is first taken off the one it had. Adding it
    // again to the same view does nothing.
    if (View* old = recognizer->view(); old && old != this) old->removeGestureRecognizer(*recognizer);
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizer->attach(this);
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer& recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](auto& r) { return r.get() == &recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->attach(nullptr);
    recognizers_.erase(it);
}

// MARK: Constraints and layout

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    translatesMask_ = translates;
    // The superview's layout pass sets this view's frame, so that is the one to run again.
    if (superview_) superview_->setNeedsLayout();
}

void View::setLayoutMargins(EdgeInsets margins) {
    layoutMargins_ = margins;
    setNeedsLayout();
}

Rect View::guideRect(LayoutItem::Guide guide) const {
    switch (guide) {
        // Margins of 8 on each side turn bounds 100 wide into 84. The other guides resolve to the
        // full bounds.
        case LayoutItem::Guide::margins:
            return bounds_.inset(layoutMargins_);
        case LayoutItem::Guide::safeArea:
        case LayoutItem::Guide::none:
            break;
    }
    return bounds_;
}

void View::addConstraintRecord(const ConstraintRef& constraint) {
    // A constraint is recorded once, even if added repeatedly, but layout is requested each time.
    if (std::find(constraints_.begin(), constraints_.end(), constraint) == constraints_.end()) {
        constraints_.push_back(constraint);
    }
    if (superview_) superview_->setNeedsLayout();
    setNeedsLayout();
}

void View::removeConstraintRecord(const LayoutConstraint& constraint) {
    auto it = std::find_if(constraints_.begin(), constraints_.end(), [&](auto& c) { return c.get() == &constraint; });
    if (it != constraints_.end()) constraints_.erase(it);
    if (superview_) superview_->setNeedsLayout();
}

void View::invalidateIntrinsicContentSize() {
    setNeedsLayout();
    // Ancestors may derive their own size from this one, so the request goes all the way up.
    for (View* v = superview_; v; v = v->superview_) v->setNeedsLayout();
}

Size View::sizeThatFits(Size) const {
    Size intrinsic = intrinsicContentSize();
    // A negative intrinsic value means there is none on that axis, and the current size is kept
    // there.
    return {intrinsic.width >= 0 ? intrinsic.width : bounds_.size.width,
            intrinsic.height >= 0 ? intrinsic.height : bounds_.size.height};
}

void View::sizeToFit() {
    Rect f = frame();
    // The frame's origin is kept, so the view grows or shrinks from its top left corner.
    setFrame({f.origin, sizeThatFits(f.size)});
}

Size View::systemLayoutSizeFitting(std::optional<double> targetWidth) const {
    return detail::fittingSize(*this, targetWidth);
}

void View::setNeedsLayout() {
    // Only sets a flag and asks the window for a pass, so repeated calls before that pass lead to
    // one layout of this view.
    needsLayout_ = true;
    if (Window* w = window()) w->scheduleLayoutPass();
}

void View::setNeedsDisplay() {
    displayNeedsUpdate();
}

void View::layoutIfNeeded() {
    // Callbacks during layout may remove this view from its parent, so it is kept alive. The view
    // must be owned by a shared_ptr.
    auto keep = shared_from_this();
    if (needsLayout_) {
        // Cleared before the work, so a setNeedsLayout call made during layout survives and is
        // handled by a later pass.
        needsLayout_ = false;
        ViewController* controller = viewController_;
        if (controller) controller->viewWillLayoutSubviews();
        layoutSubviews();
        // The controller may have been detached or replaced during layout, so it is told only if
        // it is still the same one.
        if (controller && viewController_ == controller) controller->viewDidLayoutSubviews();
    }
    auto subviews = subviews_;
    for (auto& subview : subviews) {
        // Children are visited even when this view needed nothing, since they carry their own
        // flags. Those moved away during the pass are skipped.
        if (subview->superview_ == this) subview->layoutIfNeeded();
    }
}

void View::layoutSubviews() {
    layoutConstrainedSubviews();
}

void View::layoutConstrainedSubviews() {
    detail::resolveSubviewFrames(*this);
}

}  // namespace orbis::ui
