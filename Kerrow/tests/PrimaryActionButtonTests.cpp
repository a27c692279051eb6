// The primary action button, driven through a window like the screens use it.
#include <gtest/gtest.h>

#include "Kerrow/ColorHex.hpp"
#include "Kerrow/PrimaryActionButton.hpp"
#include "Orbis/UI/ClassRegistry.hpp"
#include "Orbis/UI/TestDriver.hpp"

using namespace orbis::ui;
using kerrow::PrimaryActionButton;

namespace {

// The three looks of the button. The tests read its state from the background colour, so these
// must match the button's own values exactly.
const Color enabledColor = kerrow::colorWithHex(0x177FFA, 1);
const Color pressedColor = kerrow::colorWithHex(0x99CAFE, 1);
const Color disabledColor = kerrow::colorWithHex(0xB7B7B7, 1);

// Puts a button of 200 by 50 at 100, 100 into a window and counts runs of its action in taps. The
// touches go through the driver, so they take the same path as a finger on the window.
class PrimaryButton : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_shared<ViewController>();
        driver.show(root);
        button = PrimaryActionButton::make({100, 100, 200, 50});
        button->setTitle("Submit");
        button->setOnTapAction([this] { ++taps; });
        root->view()->addSubview(button);
        // Lays out after the button has been added, so that its label has its place before the
        // first check or touch.
        driver.layout();
    }
    // A point given in the button's own coordinates, in the window's.
    Point at(double x, double y) { return button->convertPointTo({x, y}, nullptr); }
    bool notEnabled() { return button->accessibilityTraits().contains(AccessibilityTrait::notEnabled); }

    TestDriver driver;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<PrimaryActionButton> button;
    int taps = 0;
};

}  // namespace

TEST_F(PrimaryButton, ShowsABoldWhiteCentredTitleOnTheEnabledColour) {
    EXPECT_EQ(button->backgroundColor(), enabledColor);
    EXPECT_DOUBLE_EQ(button->layer().cornerRadius, 8);
    EXPECT_EQ(button->accessibilityTraits(), AccessibilityTraits(AccessibilityTrait::button));
    EXPECT_EQ(button->accessibilityLabel(), "Submit");
    auto label = std::dynamic_pointer_cast<Label>(driver.findByText("Submit"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textColor(), Color::white());
    EXPECT_TRUE(label->font().isBold());
    // Both centres are compared in the button's coordinates, where the middle is 100, 25, so the
    // check holds whatever size the label has.
    EXPECT_EQ(label->convertPointTo(label->bounds().center(), button.get()), button->bounds().center());

    button->setFontSize(20);
    EXPECT_DOUBLE_EQ(button->fontSize(), 20);
    EXPECT_EQ(label->font(), Font::boldSystemFont(20));

    // The label found above stays in use and loses its text, and the accessibility label goes with
    // it.
    button->setTitle(std::nullopt);
    EXPECT_FALSE(label->text());
    EXPECT_FALSE(button->accessibilityLabel());
}

// Disabling has to show in three places: the colour, the accessibility trait and the ignored tap.
TEST_F(PrimaryButton, EnabledFlagSwitchesBetweenEnabledAndDisabledLooks) {
    button->setEnabled(false);
    EXPECT_EQ(button->backgroundColor(), disabledColor);
    EXPECT_TRUE(notEnabled());
    driver.tap(*button);
    EXPECT_EQ(taps, 0);
    // A tap on a disabled button must not run the restoring step that would give it the enabled
    // colour.
    EXPECT_EQ(button->backgroundColor(), disabledColor);

    button->setEnabled(true);
    EXPECT_EQ(button->backgroundColor(), enabledColor);
    EXPECT_FALSE(notEnabled());
    driver.tap(*button);
    EXPECT_EQ(taps, 1);
}

TEST_F(PrimaryButton, HoldingShowsThePressedColourAndLiftingInsideRunsTheActionOnce) {
    auto finger = driver.touchDown(at(100, 25));
    EXPECT_EQ(button->backgroundColor(), pressedColor);
    // 150, 40 is still within the 200 by 50 bounds, so the press goes on.
    finger.moveTo(at(150, 40));
    EXPECT_EQ(button->backgroundColor(), pressedColor);
    finger.lift();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(button->backgroundColor(), enabledColor);
}

// The bounds are open at all four sides: x must lie strictly between 0 and 200 and y strictly
// between 0 and 50. A finger moved to exactly 200, 25 has therefore left the button.
TEST_F(PrimaryButton, ATouchOnTheEdgeCountsAsOutside) {
    struct Case {
        const char* name;
        double x, y;
    };
    for (Case c : {Case{"left edge", 0, 25}, Case{"right edge", 200, 25}, Case{"top edge", 100, 0},
                   Case{"bottom edge", 100, 50}, Case{"far outside", 400, 300}}) {
        auto finger = driver.touchDown(at(100, 25));
        // Shows as well that a new touch is tracked again after the previous one was ended by
        // leaving. If the press did not register, the checks that follow would prove nothing.
        ASSERT_EQ(button->backgroundColor(), pressedColor) << c.name;
        finger.moveTo(at(c.x, c.y));
        EXPECT_EQ(button->backgroundColor(), enabledColor) << c.name;
        finger.moveTo(at(100, 25));  // tracking has ended: coming back changes nothing
        EXPECT_EQ(button->backgroundColor(), enabledColor) << c.name;
        finger.lift();
        // The count runs on over the cases, so it has to stay at 0 throughout.
        EXPECT_EQ(taps, 0) << c.name;
    }
}

TEST_F(PrimaryButton, EnablingWhileHeldEndsThePressedLook) {
    auto finger = driver.touchDown(at(100, 25));
    // The button is enabled already, yet setting the flag again resets the look in the middle of a
    // press.
    button->setEnabled(true);
    EXPECT_EQ(button->backgroundColor(), enabledColor);
    // Only ends the touch: whether the action runs after this is not laid down here.
    finger.lift();
}

TEST_F(PrimaryButton, OnlyTheNewestTapActionRuns) {
    int newer = 0;
    // Replaces the action from SetUp instead of adding to it, so taps stays at 0.
    button->setOnTapAction([&] { ++newer; });
    driver.tap(*button);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(newer, 1);
    // A null action is allowed. It also drops the lambda that refers to the local newer, which
    // goes out of scope before the fixture's button does.
    button->setOnTapAction(nullptr);
    driver.tap(*button);  // only restores the state
    EXPECT_EQ(newer, 1);
    EXPECT_EQ(button->backgroundColor(), enabledColor);
}

TEST(PrimaryButtonFromInterfaceFile, IsMadeByItsRunTimeClassName) {
    // The coder holds two sets of values: frame and enabled in the first, title, font size and
    // font colour in the second.
    Coder coder({{"frame", Rect{0, 0, 280, 44}}, {"enabled", false}},
                {{"title", std::string("Rerun")}, {"fontSize", 22.0}, {"fontColor", Color::black()}});
    auto view = ClassRegistry::shared().instantiate("Kerrow.PrimaryActionButton", &coder);
    // The registry returns a general view, hence the cast. It gives null both for a failed
    // creation and for another class, so one check covers both.
    auto button = std::dynamic_pointer_cast<PrimaryActionButton>(view);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->frame(), (Rect{0, 0, 280, 44}));
    EXPECT_EQ(button->title(), "Rerun");
    EXPECT_DOUBLE_EQ(button->fontSize(), 22);
    EXPECT_EQ(button->fontColor(), Color::black());
    // The false under "enabled" arrives as the disabled look, not just as a stored flag.
    EXPECT_EQ(button->backgroundColor(), disabledColor);

    // A string where a boolean belongs makes the whole creation fail with null. It does not fall
    // back to an enabled button.
    Coder refused({{"enabled", std::string("yes")}});
    EXPECT_EQ(ClassRegistry::shared().instantiate("Kerrow.PrimaryActionButton", &refused), nullptr);
    // Without a coder the button starts with an empty frame and in the enabled look.
    auto plain = std::dynamic_pointer_cast<PrimaryActionButton>(
        ClassRegistry::shared().instantiate("Kerrow.PrimaryActionButton"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->frame(), Rect{});
    EXPECT_EQ(plain->backgroundColor(), enabledColor);
}
