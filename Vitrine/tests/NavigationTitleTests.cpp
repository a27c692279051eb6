/*
 * Builds a navigation item's title view for several pairs of texts and checks the fonts and
 * geometry of its two labels. The title must be the first subview and the subtitle the second, as
 * the casts rely on that order.
 */
#include <gtest/gtest.h>

#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationItem.hpp"
#include "Vitrine/Utilities/NavigationTitle.hpp"

namespace vitrine {
namespace {

TEST(NavigationTitle, SubtitleSitsCentredAboveTheTitle) {
    struct Case {
        const char* title;
        const char* subtitle;
    } cases[] = {
        {"Other Network", "Enter network information"}, {"A much longer title than this", "Wi"}, {"Title", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtitle);
        orbis::ui::NavigationItem item;
        setTitle(item, c.title, c.subtitle);
        auto view = item.titleView();
        ASSERT_TRUE(view);
        ASSERT_EQ(view->subviews().size(), 2u);
        auto title = std::dynamic_pointer_cast<orbis::ui::Label>(view->subviews()[0]);
        auto subtitle = std::dynamic_pointer_cast<orbis::ui::Label>(view->subviews()[1]);
        ASSERT_TRUE(title && subtitle);
        // The view is only as large as the title, so the subtitle above it adds nothing to the
        // size.
        EXPECT_EQ(view->frame().size, title->frame().size);
        EXPECT_EQ(title->font().pointSize(), 17);
        EXPECT_EQ(subtitle->font().pointSize(), 12);
        EXPECT_DOUBLE_EQ(subtitle->frame().midX(), view->frame().midX());
        EXPECT_DOUBLE_EQ(subtitle->frame().maxY(), title->frame().minY());
        // An empty subtitle still gets its label, which merely shrinks to zero size.
        if (std::string(c.subtitle).empty()) {
            EXPECT_EQ(subtitle->frame().size, (orbis::ui::Size{0, 0}));
        }
    }
}

}  // namespace
}  // namespace vitrine
