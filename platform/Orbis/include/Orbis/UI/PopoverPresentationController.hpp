#pragma once
// Where a controller shown as a popover points: a source view and rectangle,
// or a bar button item, and the directions its arrow may take.

#include <memory>

#include "Orbis/UI/Geometry.hpp"
#include "Orbis/UI/OptionSet.hpp"

namespace orbis::ui {

class View;
class BarButtonItem;

enum class PopoverArrowDirection : unsigned { up = 1, down = 2, left = 4, right = 8 };
using PopoverArrowDirections = OptionSet<PopoverArrowDirection>;

class PopoverPresentationController {
public:
    static constexpr PopoverArrowDirections anyDirection = PopoverArrowDirections::fromRaw(15);

    std::shared_ptr<View> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<View>& view) { sourceView_ = view; }
    Rect sourceRect() const { return sourceRect_; }
    void setSourceRect(Rect rect) { sourceRect_ = rect; }
    std::shared_ptr<BarButtonItem> barButtonItem() const { return barButtonItem_.lock(); }
    void setBarButtonItem(const std::shared_ptr<BarButtonItem>& item) { barButtonItem_ = item; }
    PopoverArrowDirections permittedArrowDirections() const { return arrows_; }
    void setPermittedArrowDirections(PopoverArrowDirections directions) { arrows_ = directions; }
    bool canOverlapSourceViewRect() const { return canOverlap_; }
    void setCanOverlapSourceViewRect(bool overlap) { canOverlap_ = overlap; }
    // A popover must point at a view or a bar button item.
    bool hasAnchor() const { return !sourceView_.expired() || !barButtonItem_.expired(); }

private:
    std::weak_ptr<View> sourceView_;
    Rect sourceRect_;
    std::weak_ptr<BarButtonItem> barButtonItem_;
    PopoverArrowDirections arrows_ = anyDirection;
    bool canOverlap_ = false;
};

}  // namespace orbis::ui
