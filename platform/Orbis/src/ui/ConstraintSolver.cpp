/*
 * Turns constraints into frames one subview at a time, instead of solving the whole system at
 * once. For each subview laid out by constraints, resolveSubviewFrames calls solve, where collect
 * reduces the constraints to terms for each axis and solveAxis makes a position and size of them.
 * Other items are read at their current frames, so the order of the subviews and the repeated pass
 * affect the result. fittingSize works the other way, from the subviews' sizes and edge insets to
 * the size of the view around them. Both directions fall back on systemLayoutSizeFitting where
 * constraints leave a subview's size open.
 */
#include "ConstraintSolver.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbis::ui::detail {

namespace {

// The values index Axis::terms, so the array there must keep one entry for each of them.
enum class Slot { min, max, center, size };

bool isHorizontal(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::left:
        case LayoutAttribute::right:
        case LayoutAttribute::leading:
        case LayoutAttribute::trailing:
        case LayoutAttribute::width:
        case LayoutAttribute::centerX:
            return true;
        default:
            return false;
    }
}

// Drops the axis from an attribute, so that one solveAxis serves both: left and top both become
// min. Leading counts as left and trailing as right.
Slot slotOf(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading:
        case LayoutAttribute::top:
            return Slot::min;
        case LayoutAttribute::right:
        case LayoutAttribute::trailing:
        case LayoutAttribute::bottom:
            return Slot::max;
        case LayoutAttribute::centerX:
        case LayoutAttribute::centerY:
            return Slot::center;
        case LayoutAttribute::width:
        case LayoutAttribute::height:
            return Slot::size;
    }
    return Slot::min;
}

double attributeOf(const Rect& r, LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading:
            return r.minX();
        case LayoutAttribute::right:
        case LayoutAttribute::trailing:
            return r.maxX();
        case LayoutAttribute::top:
            return r.minY();
        case LayoutAttribute::bottom:
            return r.maxY();
        case LayoutAttribute::centerX:
            return r.midX();
        case LayoutAttribute::centerY:
            return r.midY();
        case LayoutAttribute::width:
            return r.width();
        case LayoutAttribute::height:
            return r.height();
    }
    return 0;
}

// How far a guide's attribute lies from the same attribute of its view's frame.
double guideOffset(const View& view, LayoutItem::Guide guide, LayoutAttribute a) {
    // Only the margins guide adds an offset; any other guide gives 0.
    if (guide != LayoutItem::Guide::margins) return 0;
    const EdgeInsets& m = view.layoutMargins();
    switch (a) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading:
            return m.left;
        case LayoutAttribute::right:
        case LayoutAttribute::trailing:
            // Negative because the guide's far edge lies before the frame's: with a right margin
            // of 8, the guide ends 8 short of it.
            return -m.right;
        case LayoutAttribute::top:
            return m.top;
        case LayoutAttribute::bottom:
            return -m.bottom;
        case LayoutAttribute::centerX:
            // Unequal margins move the centre by half their difference: left 20 and right 10 shift
            // it by 5.
            return (m.left - m.right) / 2;
        case LayoutAttribute::centerY:
            return (m.top - m.bottom) / 2;
        case LayoutAttribute::width:
            return -(m.left + m.right);
        case LayoutAttribute::height:
            return -(m.top + m.bottom);
    }
    return 0;
}

// Comparing roots tells whether two views are in the same tree, which valueIn checks before it
// converts between them.
const View* rootOf(const View& view) {
    const View* v = &view;
    while (v->superview()) v = v->superview();
    return v;
}

// The attribute of another item, in `space`'s bounds coordinates.
std::optional<double> valueIn(const View& space, const LayoutItem& item, LayoutAttribute a) {
    // An empty result makes collect leave the constraint out, here and for a view in another tree.
    if (!item.view) return std::nullopt;
    if (item.view == &space) return attributeOf(space.guideRect(item.guide), a);
    if (rootOf(*item.view) != rootOf(space)) return std::nullopt;
    Rect r = item.view->convertRectTo(item.view->guideRect(item.guide), &space);
    return attributeOf(r, a);
}

// Needed when a constraint is read from its second item: a <= b + 10 also says b >= a - 10. An
// equality reads the same both ways.
LayoutRelation flipped(LayoutRelation r) {
    switch (r) {
        case LayoutRelation::lessThanOrEqual:
            return LayoutRelation::greaterThanOrEqual;
        case LayoutRelation::greaterThanOrEqual:
            return LayoutRelation::lessThanOrEqual;
        case LayoutRelation::equal:
            break;
    }
    return r;
}

// One constraint reduced to a relation between a slot of the subview's frame and a plain number,
// with the other item already evaluated.
struct Term {
    LayoutRelation relation;
    double value;
    float priority;
};

struct Axis {
    std::vector<Term> terms[4];
    // size = multiplier x (other axis's size) + constant
    std::optional<std::pair<double, double>> aspect;

    std::vector<Term>& at(Slot s) { return terms[static_cast<int>(s)]; }
    // The equality with the highest priority wins, and on a tie the first one collected stays, as
    // only a greater priority replaces it. Inequalities are left to solveAxis. `priority` is
    // written only when an equality is found.
    std::optional<double> equality(Slot s, float* priority = nullptr) {
        const Term* best = nullptr;
        for (const Term& t : at(s)) {
            if (t.relation == LayoutRelation::equal && (!best || t.priority > best->priority)) best = &t;
        }
        if (!best) return std::nullopt;
        if (priority) *priority = best->priority;
        return best->value;
    }
};

struct Solved {
    double position = 0;
    double size = 0;
    // True when constraints gave the size, false when it came from the fitting size or the current
    // frame.
    bool sizeDetermined = false;
};

// Collects the constraints on `sub` into per-axis terms, in `parent`'s space.
void collect(const View& parent, const View& sub, Axis& x, Axis& y) {
    // A sibling placed against one edge of `sub` (sibling.top = sub.bottom + 16)
    // says where that sibling goes; read backwards it would also place `sub`
    // from the sibling's current frame, which for a view with a size (its own
    // or its content's) and pinned by its other edge keeps both where they
    // first were.
    struct Deferred {
        bool horizontal;
        Slot slot;
        Term term;
    };
    // Held back until the whole list is read, because whether they count depends on equalities
    // that may come later in it.
    std::vector<Deferred> fromSiblings;
    for (const auto& c : sub.constraints()) {
        const LayoutItem& a = c->firstItem();
        const auto& b = c->secondItem();
        bool firstIsSub = a.view == &sub;
        bool secondIsSub = b && b->view == &sub;
        if (firstIsSub && secondIsSub) {
            // Of the constraints between a view and itself, only an equality of width and height
            // is used, kept on the axis of its first attribute: width = 2 x height + 10 sets
            // x.aspect to {2, 10}. A later one replaces an earlier one.
            bool dims = slotOf(c->firstAttribute()) == Slot::size && slotOf(c->secondAttribute()) == Slot::size;
            if (dims && c->firstAttribute() != c->secondAttribute() && c->relation() == LayoutRelation::equal) {
                Axis& axis = isHorizontal(c->firstAttribute()) ? x : y;
                axis.aspect = std::make_pair(c->multiplier(), c->constant());
            }
            continue;
        }
        Term term{c->relation(), 0, c->priority()};
        LayoutAttribute attribute;
        if (firstIsSub) {
            attribute = c->firstAttribute();
            if (!b) {
                term.value = c->constant();
            } else {
                // A descendant's place depends on this view's own frame, so placing the view by it
                // would be circular.
                if (b->view && b->view->isDescendantOf(sub)) continue;
                auto other = valueIn(parent, *b, c->secondAttribute());
                if (!other) continue;
                term.value = c->multiplier() * *other + c->constant();
            }
            // The constraint speaks of the guide while the terms place the frame: with a left
            // margin of 8, a guide edge at 20 puts the frame's edge at 12.
            term.value -= guideOffset(sub, a.guide, attribute);
        } else if (secondIsSub) {
            // Reading the constraint backwards divides by the multiplier, so zero has no answer.
            if (c->multiplier() == 0 || (a.view && a.view->isDescendantOf(sub))) continue;
            // Read backwards, an inequality limits this view only if it is required; an equality
            // counts at any priority.
            if (c->relation() != LayoutRelation::equal && c->priority() < LayoutPriority::required) continue;
            attribute = c->secondAttribute();
            auto other = valueIn(parent, a, c->firstAttribute());
            if (!other) continue;
            // Solves first = multiplier x second + constant for the second item: a first value of
            // 120, multiplier 2 and constant 20 give (120 - 20) / 2 = 50.
            term.value = (*other - c->constant()) / c->multiplier() - guideOffset(sub, b->guide, attribute);
            term.relation = flipped(c->relation());
            // Dividing by a negative number turns an inequality round once more, so the two flips
            // cancel.
            if (c->multiplier() < 0) term.relation = flipped(term.relation);
            if (a.view && a.view != &parent && a.view->superview() == sub.superview() &&
                (slotOf(attribute) == Slot::min || slotOf(attribute) == Slot::max)) {
                fromSiblings.push_back({isHorizontal(attribute), slotOf(attribute), term});
                continue;
            }
        } else {
            continue;
        }
        (isHorizontal(attribute) ? x : y).at(slotOf(attribute)).push_back(term);
    }
    const Size intrinsic = sub.intrinsicContentSize();
    for (const Deferred& d : fromSiblings) {
        Axis& axis = d.horizontal ? x : y;
        const Slot opposite = d.slot == Slot::min ? Slot::max : Slot::min;
        // A negative intrinsic length means no content size on that axis.
        const bool sizedByContent = (d.horizontal ? intrinsic.width : intrinsic.height) >= 0;
        // Already placed by its own opposite edge and sized: the term would only contradict.
        if ((sizedByContent || axis.equality(Slot::size)) && axis.equality(opposite)) continue;
        // A term added here counts for the deferred ones after it: if a sized view has one sibling
        // against its bottom and another against its top, the first gives the bottom edge and the
        // second is then dropped.
        axis.at(d.slot).push_back(d.term);
    }
}

// Settles the size first, as a view held by its far edge or its centre needs it to find its
// position, and applies the limits on the edges last. A negative `fitting` means none is offered,
// and the current size stands in.
Solved solveAxis(Axis& axis, double currentPosition, double currentSize, double fitting,
                 std::optional<double> aspectSize) {
    Solved s;
    float sizePriority = 0;
    auto sizeEq = axis.equality(Slot::size, &sizePriority);
    auto minEq = axis.equality(Slot::min);
    auto maxEq = axis.equality(Slot::max);
    auto centerEq = axis.equality(Slot::center);
    // A size equality beats the distance between two edges: with min 10, max 110 and size 80, the
    // size is 80 and the view, placed by min, ends at 90.
    if (sizeEq) {
        s.size = *sizeEq;
        s.sizeDetermined = true;
    } else if (minEq && maxEq) {
        s.size = *maxEq - *minEq;
        s.sizeDetermined = true;
        // Two pinned edges count as a required size whatever their own priorities, so optional
        // limits below do not change it.
        sizePriority = LayoutPriority::required;
    } else if (centerEq && minEq) {
        // The centre lies half a size from the edge: centre 100 and min 70 give 2 x 30 = 60.
        s.size = 2 * (*centerEq - *minEq);
        s.sizeDetermined = true;
    } else if (centerEq && maxEq) {
        s.size = 2 * (*maxEq - *centerEq);
        s.sizeDetermined = true;
    } else if (aspectSize) {
        s.size = *aspectSize;
        s.sizeDetermined = true;
    } else {
        s.size = fitting >= 0 ? fitting : currentSize;
    }
    std::vector<Term> clamps;
    for (const Term& t : axis.at(Slot::size)) {
        if (t.relation != LayoutRelation::equal) clamps.push_back(t);
    }
    // The highest priority is applied last and so wins a conflict: from a size of 80, an optional
    // >= 120 gives 120, then a required <= 100 gives 100. The stable sort keeps the collected
    // order among equals.
    std::stable_sort(clamps.begin(), clamps.end(), [](auto& l, auto& r) { return l.priority < r.priority; });
    for (const Term& t : clamps) {
        // A required size gives way only to required limits. Sizes from a centre or an aspect
        // leave sizePriority at 0, so they obey optional limits too.
        if (s.sizeDetermined && sizePriority >= LayoutPriority::required && t.priority < LayoutPriority::required) {
            continue;
        }
        if (t.relation == LayoutRelation::lessThanOrEqual) s.size = std::min(s.size, t.value);
        if (t.relation == LayoutRelation::greaterThanOrEqual) s.size = std::max(s.size, t.value);
    }
    // Crossed edges, such as min 60 and max 40, would give -20.
    s.size = std::max(0.0, s.size);

    // One equality is enough now that the size is known, and min is preferred, then max, then
    // centre. With none of them the view stays where it is.
    if (minEq) {
        s.position = *minEq;
    } else if (maxEq) {
        s.position = *maxEq - s.size;
    } else if (centerEq) {
        s.position = *centerEq - s.size / 2;
    } else {
        s.position = currentPosition;
    }
    // Limits on the edges are applied in the order collected; their priority is not consulted.
    for (const Term& t : axis.at(Slot::min)) {
        if (t.relation == LayoutRelation::greaterThanOrEqual && s.position < t.value) s.position = t.value;
        if (t.relation == LayoutRelation::lessThanOrEqual && s.position > t.value) s.position = t.value;
    }
    for (const Term& t : axis.at(Slot::max)) {
        double end = s.position + s.size;
        bool over = t.relation == LayoutRelation::lessThanOrEqual && end > t.value;
        bool under = t.relation == LayoutRelation::greaterThanOrEqual && end < t.value;
        if (!over && !under) continue;
        // With min pinned the view is resized to meet the limit, otherwise it slides. At position
        // 10 and size 100, a limit of max <= 90 gives size 80 in the first case and position -10
        // in the second.
        if (minEq) {
            s.size = std::max(0.0, t.value - s.position);
        } else {
            s.position = t.value - s.size;
        }
    }
    return s;
}

Rect solve(const View& parent, View& sub) {
    Axis x, y;
    collect(parent, sub, x, y);
    Rect current = sub.frame();
    auto fitting = [&](std::optional<double> width) { return sub.systemLayoutSizeFitting(width); };

    // Width normally comes first, because the fitting height is measured at that width. The order
    // turns round when the width follows from the height by an aspect and neither a width nor both
    // horizontal edges are given.
    bool heightFirst = x.aspect && !x.equality(Slot::size) && !(x.equality(Slot::min) && x.equality(Slot::max));
    Solved sx, sy;
    if (heightFirst) {
        sy = solveAxis(y, current.minY(), current.height(), fitting(std::nullopt).height, std::nullopt);
        // With width = 2 x height + 10 and a solved height of 45, the aspect size is 100. The -1
        // says that there is no fitting width.
        sx = solveAxis(x, current.minX(), current.width(), -1, x.aspect->first * sy.size + x.aspect->second);
    } else {
        sx = solveAxis(x, current.minX(), current.width(), fitting(std::nullopt).width, std::nullopt);
        std::optional<double> aspect;
        if (y.aspect) aspect = y.aspect->first * sx.size + y.aspect->second;
        double fitHeight = -1;
        // Measuring is skipped when a height, both vertical edges or an aspect already gives the
        // height.
        if (!y.equality(Slot::size) && !(y.equality(Slot::min) && y.equality(Slot::max)) && !aspect) {
            fitHeight = fitting(sx.size).height;
        }
        sy = solveAxis(y, current.minY(), current.height(), fitHeight, aspect);
    }
    return {sx.position, sy.position, sx.size, sy.size};
}

// An equality between an edge of `sub` and an edge of `view` (or its guide):
// the distance from view's bounds edge to sub's edge, inward positive.
std::optional<double> insetTo(const View& view, const View& sub, LayoutAttribute edge) {
    for (const auto& c : sub.constraints()) {
        // Only an unscaled equality keeps a constant distance between the edges, so others cannot
        // give an inset.
        if (c->relation() != LayoutRelation::equal || !c->secondItem() || c->multiplier() != 1) continue;
        const LayoutItem& a = c->firstItem();
        const LayoutItem& b = *c->secondItem();
        const LayoutItem* subItem = nullptr;
        const LayoutItem* viewItem = nullptr;
        double constant = 0;  // sub.edge = view.edge + constant
        if (a.view == &sub && b.view == &view && c->firstAttribute() == edge && c->secondAttribute() == edge) {
            subItem = &a, viewItem = &b, constant = c->constant();
        } else if (b.view == &sub && a.view == &view && c->firstAttribute() == edge && c->secondAttribute() == edge) {
            // With the items the other way round, view.edge = sub.edge + c means sub.edge =
            // view.edge - c, hence the changed sign.
            subItem = &b, viewItem = &a, constant = -c->constant();
        } else {
            continue;
        }
        // guideOffset is negative at the far edges, while an inset counts inward as positive at
        // both.
        double guideInset = std::abs(guideOffset(view, viewItem->guide, edge));
        double subInset = guideOffset(sub, subItem->guide, edge);
        Slot slot = slotOf(edge);
        // With a margin of 16, a leading constant of 8 gives 16 + 8 = 24. At the trailing edge the
        // same gap has the constant -8, and 16 - (-8) is again 24.
        if (slot == Slot::min) return guideInset + constant - subInset;
        if (slot == Slot::max) return guideInset - constant + subInset;
    }
    return std::nullopt;
}

// Looks only at equalities with a bare constant, so a size tied to another item is not fixed in
// this sense. The highest priority wins, and starting at -1 lets a priority of 0 be chosen.
std::optional<double> fixedSize(const View& sub, LayoutAttribute dimension) {
    std::optional<double> best;
    float bestPriority = -1;
    for (const auto& c : sub.constraints()) {
        if (c->firstItem().view != &sub || c->secondItem() || c->firstAttribute() != dimension) continue;
        if (c->relation() != LayoutRelation::equal || c->priority() <= bestPriority) continue;
        best = c->constant();
        bestPriority = c->priority();
    }
    return best;
}

}  // namespace

// Within a pass, later subviews see the frames just given to earlier ones. A subview placed
// against a later sibling uses that sibling's old frame in the first pass and its new one in the
// second.
void resolveSubviewFrames(View& parent) {
    // Two passes let constraints between siblings settle.
    for (int pass = 0; pass < 2; ++pass) {
        bool any = false;
        auto subviews = parent.subviews();
        for (auto& sub : subviews) {
            if (sub->translatesAutoresizingMaskIntoConstraints()) continue;
            any = true;
            Rect frame = solve(parent, *sub);
            if (!sub->transform().isIdentity()) {
                // Placed by size and centre, as a turned or scaled view's frame is its outline.
                Rect bounds = sub->bounds();
                if (bounds.size != frame.size) {
                    // Only the size is replaced, so a scroll view keeps its bounds origin, which
                    // holds its content offset.
                    bounds.size = frame.size;
                    sub->setBounds(bounds);
                }
                if (sub->center() != frame.center()) sub->setCenter(frame.center());
            } else if (frame != sub->frame()) {
                // Frames are written only when they differ, so a settled layout sets nothing.
                sub->setFrame(frame);
            }
        }
        if (!any) return;
    }
}

Size fittingSize(const View& view, std::optional<double> targetWidth) {
    Size intrinsic = view.intrinsicContentSize();
    Rect bounds = view.bounds();
    double fallbackWidth = intrinsic.width >= 0 ? intrinsic.width : bounds.width();
    double fallbackHeight = intrinsic.height >= 0 ? intrinsic.height : bounds.height();

    std::vector<const View*> constrained;
    for (auto& sub : view.subviews()) {
        // Hidden subviews do not count towards the fitting size, though resolveSubviewFrames still
        // places them.
        if (!sub->translatesAutoresizingMaskIntoConstraints() && !sub->isHidden()) constrained.push_back(sub.get());
    }
    if (constrained.empty()) return {targetWidth.value_or(fallbackWidth), fallbackHeight};

    // A fixed width wins over the space available, which wins over the subview's own fitting
    // width.
    auto widthOf = [&](const View& sub, std::optional<double> available) -> double {
        if (auto fixed = fixedSize(sub, LayoutAttribute::width)) return *fixed;
        if (available) return *available;
        return sub.systemLayoutSizeFitting(std::nullopt).width;
    };

    double width = fallbackWidth;
    if (targetWidth) {
        width = *targetWidth;
    } else {
        // Only subviews pinned on both sides say how wide the view must be, and the widest one
        // decides: insets of 16 around a width of 100 ask for 132.
        std::optional<double> best;
        for (const View* sub : constrained) {
            auto leading = insetTo(view, *sub, LayoutAttribute::leading);
            if (!leading) leading = insetTo(view, *sub, LayoutAttribute::left);
            auto trailing = insetTo(view, *sub, LayoutAttribute::trailing);
            if (!trailing) trailing = insetTo(view, *sub, LayoutAttribute::right);
            if (!leading || !trailing) continue;
            double candidate = *leading + widthOf(*sub, std::nullopt) + *trailing;
            best = std::max(best.value_or(0), candidate);
        }
        if (best) width = *best;
    }

    std::optional<double> height;
    for (const View* sub : constrained) {
        auto top = insetTo(view, *sub, LayoutAttribute::top);
        auto bottom = insetTo(view, *sub, LayoutAttribute::bottom);
        if (!top || !bottom) continue;
        auto leading = insetTo(view, *sub, LayoutAttribute::leading);
        if (!leading) leading = insetTo(view, *sub, LayoutAttribute::left);
        auto trailing = insetTo(view, *sub, LayoutAttribute::trailing);
        if (!trailing) trailing = insetTo(view, *sub, LayoutAttribute::right);
        std::optional<double> available;
        // The height is measured at the width left between the insets: 320 with 16 on each side
        // leaves 288.
        if (leading && trailing) available = width - *leading - *trailing;
        double subHeight;
        if (auto fixed = fixedSize(*sub, LayoutAttribute::height)) {
            subHeight = *fixed;
        } else {
            subHeight = sub->systemLayoutSizeFitting(widthOf(*sub, available)).height;
        }
        height = std::max(height.value_or(0), *top + subHeight + *bottom);
    }
    // With no subview pinned at both top and bottom, the intrinsic height is used, or the current
    // one if there is none.
    return {width, height.value_or(fallbackHeight)};
}

}  // namespace orbis::ui::detail
