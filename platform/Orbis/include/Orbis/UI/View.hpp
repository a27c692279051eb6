#pragma once
// The base of everything on screen: a rectangle in its superview's
// coordinates with a colour, an opacity, a hidden flag, a layer's corner and
// border, and subviews in back-to-front order. There are no pixels; a
// renderer can walk subviews() and draw frame, transform, alpha, colours and
// each subclass's content.
//
// Threading: views are made, changed and touched on the main thread only.
// Ownership: create views with std::make_shared. A view owns its subviews; the
// superview is a back pointer the tree keeps up to date. Gesture recognisers
// are owned by their view; constraints by the views they name.
//
// Layout: setNeedsLayout() marks a view and schedules one layout pass of its
// window on the main queue; layoutIfNeeded() runs it now. The default
// layoutSubviews() resolves the constraints of subviews that do not translate
// their autoresizing mask, and applies the mask to the others.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/Accessibility.hpp"
#include "Orbis/UI/Coder.hpp"
#include "Orbis/UI/Color.hpp"
#include "Orbis/UI/Geometry.hpp"
#include "Orbis/UI/LayoutConstraint.hpp"
#include "Orbis/UI/OptionSet.hpp"

namespace orbis::ui {

class Window;
class ViewController;
class GestureRecognizer;
class Touch;
class Event;

using TouchSet = std::vector<std::shared_ptr<Touch>>;

enum class ContentMode {
    scaleToFill,
    scaleAspectFit,
    scaleAspectFill,
    redraw,
    center,
    top,
    bottom,
    left,
    right,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight
};

enum class AutoresizingFlag : unsigned {
    flexibleLeftMargin = 1 << 0,
    flexibleWidth = 1 << 1,
    flexibleRightMargin = 1 << 2,
    flexibleTopMargin = 1 << 3,
    flexibleHeight = 1 << 4,
    flexibleBottomMargin = 1 << 5,
};
using AutoresizingMask = OptionSet<AutoresizingFlag>;

// What the platform keeps in a view's backing layer that screens set directly.
struct Layer {
    double cornerRadius = 0;
    double borderWidth = 0;
    std::optional<Color> borderColor;
    bool masksToBounds = false;
    std::optional<Color> shadowColor;
    double shadowOpacity = 0;
    double shadowRadius = 3;
};

class View : public std::enable_shared_from_this<View> {
public:
    // The size of an intrinsic dimension a view does not have.
    static constexpr double noIntrinsicMetric = -1;

    View();
    explicit View(Rect frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Decoding creation: reads this class's properties from an interface
    // file's coder; false when the coder is refused (a value of the wrong type).
    virtual bool decode(const Coder& coder);
    // Sets a property by name (interface files' run-time attributes); false
    // for a key the class does not know or a value of the wrong type.
    virtual bool setValue(const std::string& key, const AttributeValue& value);
    // Runs after a view has been built from an interface file or nib.
    virtual void awakeFromNib() {}

    // Geometry.
    Rect frame() const;
    virtual void setFrame(Rect frame);
    Rect bounds() const { return bounds_; }
    void setBounds(Rect bounds);
    Point center() const { return center_; }
    void setCenter(Point center);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);

    // Appearance.
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<Color> color);
    // The tint set on this view, else its superview's, else the default tint.
    Color tintColor() const;
    void setTintColor(std::optional<Color> color);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    bool clipsToBounds() const { return layer_.masksToBounds; }
    void setClipsToBounds(bool clips) { layer_.masksToBounds = clips; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // This view or the first descendant (depth first) with the tag.
    View* viewWithTag(int tag);

    // Hierarchy.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View& sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View& view);
    void sendSubviewToBack(const View& view);
    bool isDescendantOf(const View& view) const;
    // The window this view is in, or nullptr.
    virtual Window* window() const;
    // The controller whose root view this is (non-owning), or nullptr.
    ViewController* viewController() const { return viewController_; }
    // The nearest controller owning this view or one of its ancestors.
    ViewController* owningViewController() const;

    // Hooks around hierarchy changes.
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View& /*subview*/) {}
    virtual void willRemoveSubview(View& /*subview*/) {}

    // Coordinates; nullptr stands for the window's (root) coordinate space.
    Point convertPointTo(Point point, const View* view) const;
    Point convertPointFrom(Point point, const View* view) const;
    Rect convertRectTo(Rect rect, const View* view) const;
    Rect convertRectFrom(Rect rect, const View* view) const;

    // Touches and the responder chain.
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    // The deepest visible, interactive descendant containing the point (in
    // this view's coordinates), this view, or nullptr.
    virtual View* hitTest(Point point, const Event* event);
    virtual bool pointInside(Point point, const Event* event) const;
    // Default: pass the touches to the next responder (the superview).
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Makes the first responder in this subtree resign; answers whether one did.
    bool endEditing(bool force);

    // Gesture recognisers.
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Accessibility.
    virtual bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool element) { accessibilityElement_ = element; }
    virtual std::optional<std::string> accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::optional<std::string> label) { accessibilityLabel_ = std::move(label); }
    const std::optional<std::string>& accessibilityHint() const { return accessibilityHint_; }
    void setAccessibilityHint(std::optional<std::string> hint) { accessibilityHint_ = std::move(hint); }
    const std::optional<std::string>& accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::optional<std::string> value) { accessibilityValue_ = std::move(value); }
    const std::optional<std::string>& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::optional<std::string> id) { accessibilityIdentifier_ = std::move(id); }
    virtual AccessibilityTraits accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(AccessibilityTraits traits) { accessibilityTraits_ = traits; }

    // The text this view shows (label text, button title, field text), for
    // finding views by text; nothing for views without text.
    virtual std::optional<std::string> textContent() const { return std::nullopt; }

    // Constraints.
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
    AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }
    XAxisAnchor leadingAnchor() { return anchors().leadingAnchor(); }
    XAxisAnchor trailingAnchor() { return anchors().trailingAnchor(); }
    XAxisAnchor leftAnchor() { return anchors().leftAnchor(); }
    XAxisAnchor rightAnchor() { return anchors().rightAnchor(); }
    XAxisAnchor centerXAnchor() { return anchors().centerXAnchor(); }
    YAxisAnchor topAnchor() { return anchors().topAnchor(); }
    YAxisAnchor bottomAnchor() { return anchors().bottomAnchor(); }
    YAxisAnchor centerYAnchor() { return anchors().centerYAnchor(); }
    DimensionAnchor widthAnchor() { return anchors().widthAnchor(); }
    DimensionAnchor heightAnchor() { return anchors().heightAnchor(); }
    // The bounds inset by layoutMargins, and the safe area (the bounds).
    LayoutAnchors layoutMarginsGuide() { return LayoutAnchors({this, LayoutItem::Guide::margins}); }
    LayoutAnchors safeAreaLayoutGuide() { return LayoutAnchors({this, LayoutItem::Guide::safeArea}); }
    const EdgeInsets& layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(EdgeInsets margins);
    // Active constraints that name this view or its guides.
    const std::vector<ConstraintRef>& constraints() const { return constraints_; }
    // A guide's rectangle in this view's bounds coordinates.
    Rect guideRect(LayoutItem::Guide guide) const;

    // Sizing.
    virtual Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    void invalidateIntrinsicContentSize();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    // The smallest size that satisfies the constraints of the subviews and
    // their intrinsic sizes, at `targetWidth` when given.
    virtual Size systemLayoutSizeFitting(std::optional<double> targetWidth) const;

    // Layout pass.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews();
    // Asks the display back-end (if one is installed) to draw again.
    void setNeedsDisplay();

    // For the tree's own bookkeeping (constraints, controllers, windows).
    void addConstraintRecord(const ConstraintRef& constraint);
    void removeConstraintRecord(const LayoutConstraint& constraint);
    void setViewController(ViewController* controller) { viewController_ = controller; }

protected:
    // Resolves the frames of constrained subviews and applies autoresizing.
    void layoutConstrainedSubviews();
    // The next responder for touches: the superview.
    virtual void forwardTouches(void (View::*method)(const TouchSet&, const Event&), const TouchSet& touches,
                                const Event& event);

private:
    friend class Window;
    LayoutAnchors anchors() { return LayoutAnchors({this, LayoutItem::Guide::none}); }
    void insertSubviewAt(std::shared_ptr<View> view, std::size_t index);
    void applyAutoresizing(Size oldSize, Size newSize);

    Rect bounds_;
    Point center_;
    AffineTransform transform_;
    bool hidden_ = false;
    double alpha_ = 1;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    bool opaque_ = true;
    ContentMode contentMode_ = ContentMode::scaleToFill;
    Layer layer_;
    int tag_ = 0;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    ViewController* viewController_ = nullptr;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    bool accessibilityElement_ = false;
    std::optional<std::string> accessibilityLabel_;
    std::optional<std::string> accessibilityHint_;
    std::optional<std::string> accessibilityValue_;
    std::optional<std::string> accessibilityIdentifier_;
    AccessibilityTraits accessibilityTraits_;
    bool translatesMask_ = true;
    AutoresizingMask autoresizingMask_;
    bool autoresizesSubviews_ = true;
    EdgeInsets layoutMargins_ = EdgeInsets::all(8);
    std::vector<ConstraintRef> constraints_;
    bool needsLayout_ = true;
};

}  // namespace orbis::ui
