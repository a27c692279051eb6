// The store forms of the network check in the display back-end's window, on
// an X server of the test's own, driven by real X input events (XTEST): the
// manual store entry takes typing in its fields, and the country picker's
// search field filters as one types while its long list scrolls by a drag
// and by the wheel.
#include <gtest/gtest.h>

#include <cstdlib>

#include "LinkprobeKit/ManualCheckStoryboard.hpp"
#include "LinkprobeKit/SelectCountryViewController.hpp"
#include "LinkprobeKit/StoreScreens.hpp"
#include "Lumen/Display.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "VirtualScreen.hpp"
#include "XTestInput.hpp"

namespace {

using namespace orbis::ui;
using vitrine::testing::XTestInput;

vitrine::testing::VirtualScreen* screen = nullptr;
std::shared_ptr<lumen::Display> display;

class StoreFormsOnDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GTK's own input method, whatever the machine has set.
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        screen = new vitrine::testing::VirtualScreen(800, 600);
        if (screen->running()) display = lumen::Display::installIfPresent();
    }
    static void TearDownTestSuite() {
        installDisplayBackend(nullptr);
        display.reset();
        delete screen;
        screen = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(display) << "no display under Xvfb";
        ASSERT_TRUE(input.available()) << "no XTEST on the X server";
    }

    static bool spin(const std::function<bool()>& until, double seconds = 10) {
        return orbis::RunLoop::main().spinUntil(until, orbis::Seconds(seconds));
    }
    // Shown on the display, laid out and drawn.
    void show(const std::shared_ptr<ViewController>& screen) {
        driver.show(std::make_shared<NavigationController>(screen));
        ASSERT_TRUE(spin([&] { return driver.window().frame().size.width == 800; }));
        driver.finishAnimations();
        driver.layout();
        spin([] { return false; }, 0.2);
    }
    static void clickOn(XTestInput& input, const View& view) {
        const Rect r = view.convertRectTo(view.bounds(), nullptr);
        input.click(static_cast<int>(r.origin.x + r.size.width / 2), static_cast<int>(r.origin.y + r.size.height / 2));
    }

    XTestInput input;
    TestDriver driver;
};

TEST_F(StoreFormsOnDisplay, TheManualStoreEntryTakesTypingInEachField) {
    using Form = linkprobekit::StoreDetailsManualEntryViewController;
    auto form = std::make_shared<Form>(std::weak_ptr<kerrow::StorePicking>(), std::nullopt);
    show(form);
    auto& id = *form->field(Form::idRow);
    auto& name = *form->field(Form::nameRow);

    clickOn(input, id);
    ASSERT_TRUE(spin([&] { return id.isFirstResponder(); }));
    input.type("40213");
    input.key(XTestInput::backSpace);
    ASSERT_TRUE(spin([&] { return id.text() == "4021"; })) << id.text();
    // Return is the field's return key: this form ends editing with it.
    input.key(XTestInput::returnKey);
    ASSERT_TRUE(spin([&] { return !id.isFirstResponder(); }));

    clickOn(input, name);
    ASSERT_TRUE(spin([&] { return name.isFirstResponder(); }));
    input.type("downtown");
    ASSERT_TRUE(spin([&] { return name.text() == "downtown"; })) << name.text();
    EXPECT_EQ(id.text(), "4021");
}

TEST_F(StoreFormsOnDisplay, TheCountryPickerSearchesAsOneTypesAndItsListScrolls) {
    linkprobekit::registerLinkprobeStoryboards();
    auto picker = std::dynamic_pointer_cast<linkprobekit::SelectCountryViewController>(
        Storyboard::named("ManualCheck")->instantiateViewController(linkprobekit::scenes::selectCountry));
    ASSERT_TRUE(picker);
    show(picker);
    auto& table = *picker->tableView();
    ASSERT_GT(picker->countries.size(), 100u);
    ASSERT_GT(table.contentSize().height, 10.0 * table.bounds().height());

    // Most countries lie below the edge: a drag of 300 points and the wheel bring them up.
    input.drag(400, 500, 400, 200);
    ASSERT_TRUE(spin([&] { return table.contentOffset().y > 250; })) << table.contentOffset().y;
    const double dragged = table.contentOffset().y;
    input.moveTo(400, 300);
    input.wheel(5, 10);
    ASSERT_TRUE(spin([&] { return table.contentOffset().y >= dragged + 10 * 48; })) << table.contentOffset().y;
    EXPECT_FALSE(picker->selectedCountry);

    // The search field, above the list: back to the top, then type.
    input.wheel(4, 200);
    ASSERT_TRUE(spin([&] { return table.contentOffset().y <= 0; })) << table.contentOffset().y;
    auto field = picker->searchController();
    clickOn(input, *field);
    ASSERT_TRUE(spin([&] { return field->isFirstResponder(); }));
    input.type("swi");
    ASSERT_TRUE(spin([&] { return field->text() == "swi"; })) << field->text();
    EXPECT_EQ(picker->displayedCountries, std::vector<std::string>{"Switzerland"});
}

}  // namespace
