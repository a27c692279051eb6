// Colours, constraint helpers, nibs and cell registration by class.
#include <gtest/gtest.h>

#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/TableViewController.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Veneer/Colors.hpp"
#include "Veneer/NibLoadable.hpp"
#include "Veneer/TableViewRegistration.hpp"
#include "Veneer/ViewConstraints.hpp"

using namespace orbis::ui;

// 0xC7 is 199 and 0xCC is 204. The leading FF in 0xFF177FFA is dropped, not read as an alpha.
TEST(VeneerColors, HexValuesIgnoreBitsAboveTheRGBComponents) {
    EXPECT_EQ(veneer::colorWithHex(0xC7C7CC, 1.0f), Color::rgb(199 / 255.0, 199 / 255.0, 204 / 255.0, 1));
    EXPECT_EQ(veneer::colorWithHex(0xFF177FFA, 0.5f), veneer::colorWithHex(0x177FFA, 0.5f));
    EXPECT_EQ(veneer::keldaBlue(), veneer::colorWithHex(0x177FFA));
}

TEST(VeneerConstraints, PinToTheSuperviewOrItsMargins) {
    auto parent = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto child = std::make_shared<View>();
    // The child has no superview yet, so no constraints come back.
    EXPECT_TRUE(veneer::constrainToSuperview(*child, 16, -16, 16, -16).empty());
    parent->addSubview(child);
    veneer::constrainToSuperview(*child, 16, -16, 16, -16);
    parent->layoutIfNeeded();
    // The width is 200 - 16 - 16 = 168 and the height 100 - 16 - 16 = 68.
    EXPECT_EQ(child->frame(), (Rect{16, 16, 168, 68}));

    auto other = std::make_shared<View>();
    parent->addSubview(other);
    veneer::constrainToSuperviewMargins(*other, 0, 0, 12, -8);
    parent->layoutIfNeeded();
    // The expected frame implies margins of 8 on each side: the top is 8 + 12 = 20, the bottom 100
    // - 8 - 8 = 84, which leaves a height of 64, and the width is 200 - 16 = 184.
    EXPECT_EQ(other->frame(), (Rect{8, 20, 184, 64}));

    veneer::removeAllSubviews(*parent);
    EXPECT_TRUE(parent->subviews().empty());
}

namespace {

// Has no nibName(), so its nib name comes from the type name with the anonymous namespace cut off.
class BadgeView : public View {
public:
    void awakeFromNib() override { awoken = true; }
    std::shared_ptr<Label> label;  // an outlet the nib connects
    bool awoken = false;
};

// Inherits the (style, reuse identifier) constructor, which registerCell() picks when no nib has
// the cell's name.
class DeviceCell : public TableViewCell {
public:
    using TableViewCell::TableViewCell;
    static std::string nibName() { return "DeviceCell"; }
};

class Devices : public TableViewController {
public:
    // Registration has to come before the table asks for its first cell, or dequeuing would fail.
    void viewDidLoad() override { veneer::registerCell<DeviceCell>(*tableView()); }
    int numberOfRowsInSection(TableView&, int) override { return 2; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& table, IndexPath indexPath) override {
        auto cell = veneer::dequeueReusableCell<DeviceCell>(table, indexPath);
        cell->textLabel()->setText("Device " + std::to_string(indexPath.row));
        return cell;
    }
};

}  // namespace

TEST(VeneerNibs, LoadFromNibBuildsConnectsAndWakes) {
    // The registry outlives the test, so this name stays registered for later tests in the
    // process.
    veneer::NibRegistry::registerNib("BadgeView", [] {
        auto badge = std::make_shared<BadgeView>();
        badge->label = std::make_shared<Label>();
        badge->addSubview(badge->label);
        return badge;
    });
    auto badge = veneer::loadFromNib<BadgeView>();
    EXPECT_TRUE(badge->awoken);
    EXPECT_EQ(badge->label->superview(), badge.get());
    // Here the builder runs but its view fails the cast; in the next line no builder is found at
    // all.
    EXPECT_THROW(veneer::loadFromNib<Label>("BadgeView"), std::logic_error);
    EXPECT_THROW(veneer::loadFromNib<Label>("NoSuchNib"), std::logic_error);
    EXPECT_EQ(veneer::reuseIdentifier<BadgeView>(), "BadgeView");
}

TEST(VeneerNibs, TablesRegisterAndDequeueCellsByClass) {
    TestDriver driver;
    auto screen = std::make_shared<Devices>();
    driver.show(screen);
    auto sections = driver.table(*screen->tableView());
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_EQ(sections[0].rows.size(), 2u);
    EXPECT_EQ(sections[0].rows[1].text, "Device 1");
    EXPECT_NE(std::dynamic_pointer_cast<DeviceCell>(sections[0].rows[0].cell), nullptr);
    // No nib is registered as DeviceCell, so this identifier was handed to the constructor.
    EXPECT_EQ(sections[0].rows[0].cell->reuseIdentifier(), "DeviceCell");
}
