// The collapsible host row and the pinning helpers.

#include <gtest/gtest.h>

#include "LinkprobeKit/CollapseExpandCell.hpp"
#include "LinkprobeKit/HostReachabilitySection.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/TableView.hpp"
#include "Orbis/UI/TestDriver.hpp"

using namespace linkprobekit;
using State = CollapseExpandCellDelegate::State;

namespace {

// Expected titles are looked up in the same string table the cells use, so the checks don't depend
// on the wording.
std::string L(const char* key) {
    return LinkprobeKit::localizedString(key);
}

// Notes each state and then hands it to the base class, so the cell behaves as it would with the
// plain delegate while the test can check the order of changes.
class RecordingDelegate : public HostReachabilityCellDelegate {
public:
    using HostReachabilityCellDelegate::HostReachabilityCellDelegate;
    void didChangeState(CollapseExpandCellViewController& controller, State state) override {
        states.push_back(state);
        HostReachabilityCellDelegate::didChangeState(controller, state);
    }
    std::vector<State> states;
};

// Gives an empty string for a cell of another type or a label without text, so a wrong cell shows
// up as a failed comparison and not as a null dereference.
std::string titleOf(const std::shared_ptr<orbis::ui::TableViewCell>& cell) {
    auto title = std::dynamic_pointer_cast<HostReachabilitySectionTitleCell>(cell);
    return title && title->titleLabel->text() ? *title->titleLabel->text() : "";
}

TEST(CollapseExpandCell, ATapOnTheTitleFoldsTheHostsInAndOut) {
    orbis::ui::TestDriver driver;
    auto source = std::make_shared<orbis::ui::TableView>();
    // Two of the three hosts are reachable, and the delegate is asked for the reachable ones. The
    // title therefore counts 2, and the unfolded section has 3 rows: the title and two hosts.
    const std::map<std::string, bool> hosts{{"a.test", true}, {"b.test", false}, {"c.test", true}};
    auto controller = CollapseExpandCellViewController::make(false);
    auto delegate = std::make_shared<RecordingDelegate>(source, hosts, true);
    controller->delegate = delegate;
    driver.show(controller);
    auto& table = *controller->tableView();
    EXPECT_EQ(table.numberOfRows(0), 1);
    EXPECT_EQ(titleOf(controller->cellForRowAt(table, {0, 0})), "2 " + L("ReachableHostsTitle"));

    driver.tapRow(table, {0, 0});
    // The animation is run to its end before rows and image are read, so the checks see the
    // settled state.
    driver.finishAnimations();
    EXPECT_EQ(table.numberOfRows(0), 3);
    EXPECT_EQ(delegate->states, std::vector<State>{State::Expanded});
    EXPECT_FALSE(delegate->titleCell->toggleImage->transform().isIdentity());
    // The map is sorted by name and b.test is left out, so row 0 is the title, row 1 a.test and
    // row 2 c.test.
    auto host = std::dynamic_pointer_cast<PingTestResultTableViewCell>(controller->cellForRowAt(table, {0, 2}));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->hostNameLabel->text(), "c.test");
    EXPECT_EQ(host->accessibilityLabel(), "c.test, " + L("HostReachableAccessibilityLabel"));
    EXPECT_GT(controller->heightForCollapseExpandCell(), 0);

    driver.tapRow(table, {0, 0});
    driver.finishAnimations();
    EXPECT_EQ(table.numberOfRows(0), 1);
    EXPECT_EQ(delegate->states, (std::vector<State>{State::Expanded, State::Collapsed}));
    // Folding must bring the image back to its untransformed state, not turn it further.
    EXPECT_TRUE(delegate->titleCell->toggleImage->transform().isIdentity());

    controller->state = State::Disabled;  // no row can be selected
    EXPECT_EQ(controller->willSelectRowAt(table, {0, 0}), std::nullopt);

    // The titles of the four host situations.
    struct Case {
        std::map<std::string, bool> hosts;
        bool reachable;
        std::string title;
    };
    // The flag picks which group the title speaks of. If all hosts belong to that group, the title
    // has no number; otherwise it starts with the count. Two of three unreachable gives "2 ...",
    // and asking for reachable hosts when there are none gives "0 ...", not the title for all.
    const std::vector<Case> cases = {
        {{{"a", true}}, true, L("AllReachableHostsTitle")},
        {{{"a", false}}, false, L("AllUnreachableHostsTitle")},
        {{{"a", false}, {"b", false}, {"c", true}}, false, "2 " + L("UnreachableHostsTitle")},
        {{{"a", false}}, true, "0 " + L("ReachableHostsTitle")},
    };
    for (const auto& c : cases) {
        HostReachabilityCellDelegate d(source, c.hosts, c.reachable);
        EXPECT_EQ(titleOf(d.titleCellforState(*controller, State::Collapsed)), c.title);
    }
}

TEST(PinToSuperView, KeepsThePaddingOnEachSide) {
    auto superview = std::make_shared<orbis::ui::View>(orbis::ui::Rect{0, 0, 200, 100});
    auto view = std::make_shared<orbis::ui::View>();
    pinToSuperView(*view);  // no superview: nothing
    EXPECT_TRUE(view->constraints().empty());
    superview->addSubview(view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    pinToSuperView(*view, orbis::ui::EdgeInsets{8, 16, 8, 16});
    superview->layoutIfNeeded();
    // The insets run top, left, bottom, right. The origin is thus (16, 8), the width 200 - 16 - 16
    // = 168 and the height 100 - 8 - 8 = 84.
    EXPECT_EQ(view->frame(), (orbis::ui::Rect{16, 8, 168, 84}));
}

}  // namespace
