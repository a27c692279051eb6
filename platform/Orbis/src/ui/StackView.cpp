/*
 * Arranges subviews in a row or column by computing their frames directly. Measuring (contentSize)
 * and placing (layoutSubviews) are separate passes that start from the same visible items, natural
 * sizes, gaps and insets, so a change to the sizing rules in one usually needs a matching change
 * in the other. The arranged list and the custom gaps are shared state: the list holds owning
 * pointers, while the gaps are keyed by bare view address and must be dropped when a subview
 * leaves.
 */
#include "Orbis/UI/StackView.hpp"

#include <algorithm>
#include <numeric>

namespace orbis::ui {

namespace {

// Looks for a constant size such as width == 120 among the view's own constraints. A constraint
// that names a second item or uses an inequality is passed over, and the first match wins.
std::optional<double> fixedDimension(const View& view, LayoutAttribute attribute) {
    for (const auto& c : view.constraints()) {
        if (c->firstItem().view == &view && !c->secondItem() && c->firstAttribute() == attribute &&
            c->relation() == LayoutRelation::equal) {
            return c->constant();
        }
    }
    return std::nullopt;
}

// A fixed width is returned as it stands; a fitted width is raised to at least 0 so that a
// negative answer cannot shrink the totals.
double naturalWidth(const View& view) {
    if (auto fixed = fixedDimension(view, LayoutAttribute::width)) return *fixed;
    return std::max(0.0, view.systemLayoutSizeFitting(std::nullopt).width);
}

// The width is handed on because the height of wrapping content depends on it. Callers therefore
// settle an item's width before asking for its height.
double naturalHeight(const View& view, std::optional<double> width) {
    if (auto fixed = fixedDimension(view, LayoutAttribute::height)) return *fixed;
    return std::max(0.0, view.systemLayoutSizeFitting(width).height);
}

// A view can stretch along the axis when no constraint fixes that dimension and its intrinsic size
// there is negative. An intrinsic size of exactly 0 counts as a real size, not as flexible.
bool isFlexible(const View& view, bool horizontal) {
    auto attribute = horizontal ? LayoutAttribute::width : LayoutAttribute::height;
    if (fixedDimension(view, attribute)) return false;
    Size intrinsic = view.intrinsicContentSize();
    return (horizontal ? intrinsic.width : intrinsic.height) < 0;
}

}  // namespace

StackView::StackView() {
    setOpaque(false);
}

StackView::StackView(std::vector<std::shared_ptr<View>> arrangedSubviews) : StackView() {
    // Goes through the normal insertion path, so null entries are skipped and a view listed twice
    // ends up once, at its later position.
    for (auto& view : arrangedSubviews) addArrangedSubview(std::move(view));
}

void StackView::setAxis(Axis axis) {
    axis_ = axis;
    invalidateIntrinsicContentSize();
}

void StackView::setDistribution(Distribution distribution) {
    distribution_ = distribution;
    setNeedsLayout();
}

void StackView::setAlignment(Alignment alignment) {
    alignment_ = alignment;
    setNeedsLayout();
}

void StackView::setSpacing(double spacing) {
    spacing_ = spacing;
    invalidateIntrinsicContentSize();
}

// An existing entry is overwritten, so there is at most one gap per view. The entry survives
// removeArrangedSubview and is cleared in willRemoveSubview.
void StackView::setCustomSpacing(double spacing, const View& after) {
    auto it = std::find_if(customSpacing_.begin(), customSpacing_.end(), [&](auto& e) { return e.first == &after; });
    if (it != customSpacing_.end()) {
        it->second = spacing;
    } else {
        customSpacing_.emplace_back(&after, spacing);
    }
    invalidateIntrinsicContentSize();
}

double StackView::customSpacing(const View& after) const {
    auto it = std::find_if(customSpacing_.begin(), customSpacing_.end(), [&](auto& e) { return e.first == &after; });
    // The sentinel is resolved on reading, so a view set back to useDefaultSpacing follows later
    // changes to spacing_.
    return it == customSpacing_.end() || it->second == useDefaultSpacing ? spacing_ : it->second;
}

void StackView::setLayoutMarginsRelativeArrangement(bool relative) {
    marginsRelative_ = relative;
    invalidateIntrinsicContentSize();
}

void StackView::addArrangedSubview(std::shared_ptr<View> view) {
    insertArrangedSubview(std::move(view), arranged_.size());
}

// Also serves to reorder: a view already in the list is taken out first, and the index applies to
// the shortened list. With A, B, C, inserting A at 2 gives B, C, A.
void StackView::insertArrangedSubview(std::shared_ptr<View> view, std::size_t index) {
    if (!view) return;
    auto it = std::find(arranged_.begin(), arranged_.end(), view);
    if (it != arranged_.end()) arranged_.erase(it);
    // The clamp is needed even for a plain append, because the erase above may have made the list
    // shorter than the index the caller computed.
    arranged_.insert(arranged_.begin() + std::ptrdiff_t(std::min(index, arranged_.size())), view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A view that is already a child is not added again, so reordering the arrangement leaves the
    // subview order alone.
    if (view->superview() != this) addSubview(view);
    invalidateIntrinsicContentSize();
}

// Ends only the arrangement; the view stays a child of the stack until it is removed from its
// superview.
void StackView::removeArrangedSubview(const View& view) {
    auto it = std::find_if(arranged_.begin(), arranged_.end(), [&](auto& v) { return v.get() == &view; });
    if (it == arranged_.end()) return;
    arranged_.erase(it);
    invalidateIntrinsicContentSize();
}

void StackView::willRemoveSubview(View& subview) {
    removeArrangedSubview(subview);
    // Entries are matched by address, so a stale one could give its gap to a new view allocated at
    // the same place.
    customSpacing_.erase(
        std::remove_if(customSpacing_.begin(), customSpacing_.end(), [&](auto& e) { return e.first == &subview; }),
        customSpacing_.end());
}

// Hidden views drop out here, and so take up neither space nor a gap. The raw pointers are
// borrowed from arranged_ and must not outlive their entries there.
std::vector<View*> StackView::visibleArranged() const {
    std::vector<View*> result;
    for (auto& view : arranged_) {
        if (!view->isHidden()) result.push_back(view.get());
    }
    return result;
}

EdgeInsets StackView::arrangementInsets() const {
    return marginsRelative_ ? layoutMargins() : EdgeInsets{};
}

Size StackView::contentSize(std::optional<double> width) const {
    auto items = visibleArranged();
    EdgeInsets in = arrangementInsets();
    double spacing = 0;
    // Writing the test as i + 1 < size avoids unsigned wraparound on an empty list and leaves out
    // any custom gap after the last item.
    for (std::size_t i = 0; i + 1 < items.size(); ++i) spacing += customSpacing(*items[i]);
    double along = 0, cross = 0;
    if (axis_ == Axis::horizontal) {
        double widest = 0;
        for (View* v : items) {
            double w = naturalWidth(*v);
            widest = std::max(widest, w);
            along += w;
            cross = std::max(cross, naturalHeight(*v, w));
        }
        // Equal shares must suit the widest item. Widths 50 and 80 with a gap of 10 need 140
        // normally, but 80 * 2 + 10 = 170 here.
        if (distribution_ == Distribution::fillEqually) along = widest * double(items.size());
        return {width.value_or(along + spacing + in.left + in.right), cross + in.top + in.bottom};
    }
    std::optional<double> crossWidth;
    if (width) crossWidth = *width - in.left - in.right;
    double tallest = 0;
    for (View* v : items) {
        double w = naturalWidth(*v);
        // Fill gives the item the whole cross width, even over a fixed width; other alignments
        // only shrink it. With a width of 300 and side insets of 16, a 320 wide item is measured
        // at 268.
        if (crossWidth && (alignment_ == Alignment::fill || w > *crossWidth)) w = *crossWidth;
        double h = naturalHeight(*v, w);
        tallest = std::max(tallest, h);
        along += h;
        cross = std::max(cross, w);
    }
    if (distribution_ == Distribution::fillEqually) along = tallest * double(items.size());
    return {width.value_or(cross + in.left + in.right), along + spacing + in.top + in.bottom};
}

Size StackView::intrinsicContentSize() const {
    return contentSize(std::nullopt);
}

Size StackView::systemLayoutSizeFitting(std::optional<double> targetWidth) const {
    return contentSize(targetWidth);
}

void StackView::layoutSubviews() {
    View::layoutSubviews();
    auto items = visibleArranged();
    if (items.empty()) return;
    Rect area = bounds().inset(arrangementInsets());
    bool horizontal = axis_ == Axis::horizontal;
    double available = horizontal ? area.width() : area.height();
    double crossAvailable = horizontal ? area.height() : area.width();
    std::size_t n = items.size();

    // The last gap stays 0, which lets the placement loop add gaps[i] after every item without a
    // special case.
    std::vector<double> gaps(n, 0);
    for (std::size_t i = 0; i + 1 < n; ++i) gaps[i] = customSpacing(*items[i]);
    double gapTotal = std::accumulate(gaps.begin(), gaps.end(), 0.0);

    // Cross sizes first for vertical stacks: heights depend on widths.
    std::vector<double> crossSizes(n), sizes(n);
    for (std::size_t i = 0; i < n; ++i) {
        View& v = *items[i];
        if (horizontal) {
            sizes[i] = naturalWidth(v);
        } else {
            double w = alignment_ == Alignment::fill ? crossAvailable : std::min(naturalWidth(v), crossAvailable);
            crossSizes[i] = w;
            sizes[i] = naturalHeight(v, w);
        }
    }
    double total = std::accumulate(sizes.begin(), sizes.end(), 0.0);
    double room = available - gapTotal;
    switch (distribution_) {
        case Distribution::fill: {
            // One view absorbs the whole difference: the first flexible one, or else the last.
            // With room for 300 and sizes 80, 100 and 60, the last grows to 120; with room for 200
            // it shrinks to 20. It stops at 0, so a larger shortage runs past the edge.
            double extra = room - total;
            std::size_t target = n - 1;
            for (std::size_t i = 0; i < n; ++i) {
                if (isFlexible(*items[i], horizontal)) {
                    target = i;
                    break;
                }
            }
            sizes[target] = std::max(0.0, sizes[target] + extra);
            break;
        }
        case Distribution::fillEqually:
            std::fill(sizes.begin(), sizes.end(), std::max(0.0, room / double(n)));
            break;
        case Distribution::fillProportionally:
            // Scales by a common factor: sizes 50 and 100 in a room of 300 become 100 and 200. The
            // test avoids dividing by zero when nothing has a size.
            if (total > 0) {
                for (auto& s : sizes) s = s * room / total;
            }
            break;
        case Distribution::equalSpacing:
        case Distribution::equalCentering:
            // Both modes share one rule: spare space is split evenly between neighbours, replacing
            // custom gaps, but only if that exceeds the configured total. With 300 available and
            // three items totalling 180, each gap becomes 60. Requiring two items keeps the
            // divisor above zero.
            if (n > 1 && available - total > gapTotal) {
                double gap = (available - total) / double(n - 1);
                std::fill(gaps.begin(), gaps.end() - 1, gap);
            }
            break;
    }

    double position = horizontal ? area.minX() : area.minY();
    for (std::size_t i = 0; i < n; ++i) {
        View& v = *items[i];
        double along = sizes[i];
        double crossSize;
        if (horizontal) {
            // Row heights are measured only now, because distribution may have changed the widths
            // they depend on.
            crossSize =
                alignment_ == Alignment::fill ? crossAvailable : std::min(naturalHeight(v, along), crossAvailable);
        } else {
            crossSize = crossSizes[i];
        }
        double crossStart = horizontal ? area.minY() : area.minX();
        switch (alignment_) {
            case Alignment::center:
                // With 100 available and an item of 40, the offset is 30. Alignments left to the
                // default case start at the near edge, and lastBaseline is placed like trailing.
                crossStart += (crossAvailable - crossSize) / 2;
                break;
            case Alignment::trailing:
            case Alignment::lastBaseline:
                crossStart += crossAvailable - crossSize;
                break;
            default:
                break;
        }
        if (horizontal) {
            v.setFrame({position, crossStart, along, crossSize});
        } else {
            v.setFrame({crossStart, position, crossSize, along});
        }
        position += along + gaps[i];
    }
}

}  // namespace orbis::ui
