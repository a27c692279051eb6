#pragma once
// A two-line title for a navigation bar: the title (17 pt semibold) with a
// smaller subtitle (12 pt) directly above it, both centred.

#include <string>

namespace orbis::ui {
class NavigationItem;
}

namespace vitrine {

// Replaces the item's title view. The view is the title label's size; the
// subtitle sits above it, outside its bounds. An empty subtitle takes no room.
void setTitle(orbis::ui::NavigationItem& item, const std::string& title, const std::string& subtitle);

}  // namespace vitrine
