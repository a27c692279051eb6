#pragma once
// Layout constraints: linear relations between the edges, centres and sizes
// of views and their layout guides (item1.attribute1 = multiplier x
// item2.attribute2 + constant, or <= / >=), each with a priority.
//
// Activating a constraint records it with every view it names; the layout
// pass of a superview resolves the frames of its subviews that do not
// translate their autoresizing mask into constraints (see View). The solver
// is deliberately small: it handles what screens state (pinning edges,
// centring, fixed and relative sizes, clamps by inequalities), not a full
// linear system. A view's destruction deactivates its constraints.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbis::ui {

class View;

enum class LayoutAttribute { left, right, top, bottom, leading, trailing, width, height, centerX, centerY };
enum class LayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };

struct LayoutPriority {
    static constexpr float required = 1000;
    static constexpr float defaultHigh = 750;
    static constexpr float defaultLow = 250;
    static constexpr float fittingSizeLevel = 50;
};

// What a constraint refers to: a view, or one of its layout guides.
struct LayoutItem {
    enum class Guide { none, margins, safeArea };
    View* view = nullptr;
    Guide guide = Guide::none;
    friend bool operator==(const LayoutItem&, const LayoutItem&) = default;
};

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    LayoutConstraint(LayoutItem first, LayoutAttribute firstAttribute, LayoutRelation relation,
                     std::optional<LayoutItem> second, LayoutAttribute secondAttribute, double multiplier,
                     double constant);
    ~LayoutConstraint();
    LayoutConstraint(const LayoutConstraint&) = delete;
    LayoutConstraint& operator=(const LayoutConstraint&) = delete;

    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    const LayoutItem& firstItem() const { return first_; }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutRelation relation() const { return relation_; }
    const std::optional<LayoutItem>& secondItem() const { return second_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    void setConstant(double constant);
    float priority() const { return priority_; }
    void setPriority(float priority);
    bool isActive() const { return active_; }
    void setActive(bool active);
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

private:
    void detach();

    LayoutItem first_;
    LayoutAttribute firstAttribute_;
    LayoutRelation relation_;
    std::optional<LayoutItem> second_;
    LayoutAttribute secondAttribute_;
    double multiplier_ = 1;
    double constant_ = 0;
    float priority_ = LayoutPriority::required;
    bool active_ = false;
    std::string identifier_;
};

using ConstraintRef = std::shared_ptr<LayoutConstraint>;

// An anchor names one attribute of an item; its factories make (inactive)
// constraints against another anchor of the same axis.
template <class Self>
class LayoutAnchor {
public:
    LayoutAnchor(LayoutItem item, LayoutAttribute attribute) : item_(item), attribute_(attribute) {}

    ConstraintRef constraintEqualTo(const Self& other, double constant = 0) const {
        return make(LayoutRelation::equal, other, 1, constant);
    }
    ConstraintRef constraintLessThanOrEqualTo(const Self& other, double constant = 0) const {
        return make(LayoutRelation::lessThanOrEqual, other, 1, constant);
    }
    ConstraintRef constraintGreaterThanOrEqualTo(const Self& other, double constant = 0) const {
        return make(LayoutRelation::greaterThanOrEqual, other, 1, constant);
    }

    const LayoutItem& item() const { return item_; }
    LayoutAttribute attribute() const { return attribute_; }

protected:
    ConstraintRef make(LayoutRelation relation, const Self& other, double multiplier, double constant) const {
        return std::make_shared<LayoutConstraint>(item_, attribute_, relation, other.item_, other.attribute_,
                                                  multiplier, constant);
    }

    LayoutItem item_;
    LayoutAttribute attribute_;
};

class XAxisAnchor : public LayoutAnchor<XAxisAnchor> {
public:
    using LayoutAnchor::LayoutAnchor;
};

class YAxisAnchor : public LayoutAnchor<YAxisAnchor> {
public:
    using LayoutAnchor::LayoutAnchor;
};

class DimensionAnchor : public LayoutAnchor<DimensionAnchor> {
public:
    using LayoutAnchor::constraintEqualTo;
    using LayoutAnchor::constraintGreaterThanOrEqualTo;
    using LayoutAnchor::constraintLessThanOrEqualTo;
    using LayoutAnchor::LayoutAnchor;

    ConstraintRef constraintEqualTo(const DimensionAnchor& other, double multiplier, double constant) const {
        return make(LayoutRelation::equal, other, multiplier, constant);
    }
    ConstraintRef constraintEqualToConstant(double constant) const {
        return constantForm(LayoutRelation::equal, constant);
    }
    ConstraintRef constraintLessThanOrEqualToConstant(double constant) const {
        return constantForm(LayoutRelation::lessThanOrEqual, constant);
    }
    ConstraintRef constraintGreaterThanOrEqualToConstant(double constant) const {
        return constantForm(LayoutRelation::greaterThanOrEqual, constant);
    }

private:
    ConstraintRef constantForm(LayoutRelation relation, double constant) const {
        return std::make_shared<LayoutConstraint>(item_, attribute_, relation, std::nullopt, LayoutAttribute::width, 0,
                                                  constant);
    }
};

// The anchors of a view or of one of its guides.
class LayoutAnchors {
public:
    explicit LayoutAnchors(LayoutItem item) : item_(item) {}
    XAxisAnchor leadingAnchor() const { return {item_, LayoutAttribute::leading}; }
    XAxisAnchor trailingAnchor() const { return {item_, LayoutAttribute::trailing}; }
    XAxisAnchor leftAnchor() const { return {item_, LayoutAttribute::left}; }
    XAxisAnchor rightAnchor() const { return {item_, LayoutAttribute::right}; }
    XAxisAnchor centerXAnchor() const { return {item_, LayoutAttribute::centerX}; }
    YAxisAnchor topAnchor() const { return {item_, LayoutAttribute::top}; }
    YAxisAnchor bottomAnchor() const { return {item_, LayoutAttribute::bottom}; }
    YAxisAnchor centerYAnchor() const { return {item_, LayoutAttribute::centerY}; }
    DimensionAnchor widthAnchor() const { return {item_, LayoutAttribute::width}; }
    DimensionAnchor heightAnchor() const { return {item_, LayoutAttribute::height}; }
    const LayoutItem& item() const { return item_; }

private:
    LayoutItem item_;
};

}  // namespace orbis::ui
