// The display back-end on a real X server: each test process starts its own
// Xvfb on a free display number and stops it at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Lumen/Display.hpp"
#include "MediaClip.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/Media/PlayerLayer.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/TableViewController.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Orbis/UI/ViewController.hpp"
#include "Orbis/URL.hpp"
#include "VirtualScreen.hpp"
#include "XTestInput.hpp"

namespace {

using namespace orbis::ui;
using lumen::Display;
using lumen::InputPhase;

constexpr int screenWidth = 800;
constexpr int screenHeight = 600;

using vitrine::testing::VirtualScreen;

VirtualScreen* screen = nullptr;
std::shared_ptr<Display> display;

class DisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GTK's own input method (compose sequences, Ctrl+Shift+U), whatever the machine has set.
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        screen = new VirtualScreen(screenWidth, screenHeight);
        if (screen->running()) display = Display::installIfPresent();
    }
    static void TearDownTestSuite() {
        installDisplayBackend(nullptr);
        display.reset();
        delete screen;
        screen = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(display) << "no display under Xvfb"; }

    static bool spin(const std::function<bool()>& until, double seconds = 10) {
        return orbis::RunLoop::main().spinUntil(until, orbis::Seconds(seconds));
    }
    // A frame drawn after everything asked for so far.
    static void settle() {
        spin([] { return false; }, 0.05);
        const auto drawn = display->framesDrawn();
        display->setNeedsDisplay();
        ASSERT_TRUE(spin([&] { return display->framesDrawn() > drawn; }));
        spin([] { return false; }, 0.05);
    }
    static bool near(lumen::Snapshot::Pixel p, int r, int g, int b, int tolerance = 12) {
        return std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance &&
               std::abs(p.blue - b) <= tolerance;
    }
    // Spins until the screen shows the colour at (x, y). A screenshot is
    // taken only after a new frame: reading the screen in every pass would
    // keep the loop too busy for the frame clock's lower-priority source.
    static bool waitForPixel(int x, int y, int r, int g, int b, int tolerance = 12) {
        std::uint64_t seen = ~std::uint64_t{0};
        return spin([&] {
            if (display->framesDrawn() == seen) return false;
            seen = display->framesDrawn();
            return near(display->snapshot().at(x, y), r, g, b, tolerance);
        });
    }
    static void keep(const lumen::Snapshot& shot, const std::string& name) {
        if (const char* folder = std::getenv("LUMEN_SNAPSHOT_DIR"))
            shot.writePNG(std::string(folder) + "/" + name + ".png");
    }
};

TEST_F(DisplayTest, OpensFullScreenAndTheModelWindowCoversIt) {
    TestDriver driver;
    driver.show(std::make_shared<ViewController>());
    ASSERT_TRUE(spin([] { return display->isFullScreen(); }));
    ASSERT_TRUE(spin([&] {
        return display->windowSize() == Size{screenWidth, screenHeight} &&
               driver.window().frame() == Rect{0, 0, screenWidth, screenHeight};
    }));
}

TEST_F(DisplayTest, DrawsBackgroundsBordersAndLabelsInsideTheirViews) {
    TestDriver driver;
    auto controller = std::make_shared<ViewController>();
    driver.show(controller);
    auto root = controller->view();
    root->setBackgroundColor(Color::white());
    auto panel = std::make_shared<View>(Rect{100, 100, 200, 100});
    panel->setBackgroundColor(Color::rgb(0, 0, 1));
    panel->layer().cornerRadius = 20;
    panel->layer().borderWidth = 4;
    panel->layer().borderColor = Color::rgb(1, 0, 0);
    root->addSubview(panel);
    auto label = std::make_shared<Label>(Rect{400, 100, 150, 40});
    label->setText("A very long device name that cannot fit in this label at all");
    label->setFont(Font::boldSystemFont(24));
    label->setTextColor(Color::black());
    root->addSubview(label);
    settle();

    auto shot = display->snapshot();
    keep(shot, "backgrounds-and-labels");
    ASSERT_EQ(shot.width, screenWidth);
    EXPECT_TRUE(near(shot.at(200, 150), 0, 0, 255));      // the panel's fill
    EXPECT_TRUE(near(shot.at(200, 101), 255, 0, 0));      // its border
    EXPECT_TRUE(near(shot.at(102, 102), 255, 255, 255));  // outside the rounded corner
    EXPECT_TRUE(near(shot.at(50, 50), 255, 255, 255));    // the root's background

    // The label drew text, all of it inside its frame.
    int inside = 0, outside = 0;
    for (int y = 80; y < 160; ++y)
        for (int x = 380; x < 600; ++x) {
            const bool dark = shot.at(x, y).red < 128;
            const bool within = x >= 400 && x < 550 && y >= 100 && y < 140;
            (within ? inside : outside) += dark;
        }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
}

// A path wider than its label wraps after its own marks and is drawn as it
// is: the lines make it up with nothing added, at every width.
TEST_F(DisplayTest, ALongPathWrapsAtItsOwnMarksWithoutAnAddedHyphen) {
    const std::string path = "/var/lib/vitrine/Exports/Vitrine-LogExport-2019-11-20T22:15:46Z.zip";
    const std::string marks = " /-.:_";
    for (const double width : {90.0, 130.0, 180.0, 238.0, 300.0}) {
        for (const std::string& text : {path, "The archive is in the outbox: " + path}) {
            Label label(Rect{0, 0, width, 400});
            label.setText(text);
            label.setFont(Font::systemFont(13));
            label.setNumberOfLines(0);
            const std::vector<std::string> lines = display->drawnLines(label);
            std::string drawn;
            for (const std::string& line : lines) drawn += line + "|";
            ASSERT_GT(lines.size(), 1u) << width << ": " << drawn;
            std::string joined;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                joined += lines[i];
                if (i + 1 < lines.size())
                    EXPECT_NE(marks.find(lines[i].back()), std::string::npos)
                        << width << ": broken within a word: " << drawn;
            }
            EXPECT_EQ(joined, text) << width << ": " << drawn;
        }
    }
}

TEST_F(DisplayTest, RedrawsWhenTheModelChangesWithoutAskingForIt) {
    TestDriver driver;
    auto controller = std::make_shared<ViewController>();
    driver.show(controller);
    auto swatch = std::make_shared<View>(Rect{10, 10, 50, 50});
    swatch->setBackgroundColor(Color::rgb(1, 0, 0));
    controller->view()->addSubview(swatch);
    settle();
    ASSERT_TRUE(near(display->snapshot().at(30, 30), 255, 0, 0));

    const auto drawn = display->framesDrawn();
    swatch->setBackgroundColor(Color::rgb(0, 1, 0));
    EXPECT_TRUE(waitForPixel(30, 30, 0, 255, 0));
    // One frame per change, not one per frame of the clock.
    spin([] { return false; }, 0.3);
    EXPECT_LE(display->framesDrawn() - drawn, 3u);
}

TEST_F(DisplayTest, AnimatedAlphaFrameAndTransformAreDrawnStepByStep) {
    TestDriver driver;
    auto controller = std::make_shared<ViewController>();
    driver.show(controller);
    controller->view()->setBackgroundColor(Color::white());
    auto swatch = std::make_shared<View>(Rect{0, 200, 100, 100});
    swatch->setBackgroundColor(Color::rgb(1, 0, 0));
    swatch->setAlpha(0);
    controller->view()->addSubview(swatch);
    settle();

    bool ended = false;
    animate(
        orbis::Seconds(2), orbis::Seconds(0), AnimationOption::curveLinear,
        [&] {
            swatch->setAlpha(1);
            swatch->setFrame({400, 200, 100, 100});
        },
        [&](bool) { ended = true; });
    // Each frame: where the swatch's left edge is, and how red it is.
    std::vector<int> edges;
    std::vector<int> greens;
    std::uint64_t seen = display->framesDrawn();
    ASSERT_TRUE(spin([&] {
        if (display->framesDrawn() == seen) return ended;
        seen = display->framesDrawn();
        const auto shot = display->snapshot();
        for (int x = 0; x < screenWidth; ++x) {
            if (shot.at(x, 250).green < 250) {
                edges.push_back(x);
                greens.push_back(shot.at(x + 50, 250).green);
                break;
            }
        }
        return ended;
    }));
    settle();
    const auto last = display->snapshot();
    EXPECT_TRUE(near(last.at(450, 250), 255, 0, 0));
    EXPECT_TRUE(near(last.at(50, 250), 255, 255, 255));
    // Many frames in between, moving right and turning redder as they go.
    int between = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        between += edges[i] > 20 && edges[i] < 380 && greens[i] > 20 && greens[i] < 235;
        if (i > 0) {
            EXPECT_GE(edges[i], edges[i - 1]);
            EXPECT_LE(greens[i], greens[i - 1] + 2);
        }
    }
    // (Screenshots are slow on a busy machine: a few frames are enough.)
    EXPECT_GE(between, 3) << edges.size() << " frames seen";

    // A transform is drawn in steps too: a quarter turn passes through the diagonal.
    auto bar = std::make_shared<View>(Rect{300, 400, 200, 20});
    bar->setBackgroundColor(Color::rgb(0, 0, 1));
    controller->view()->addSubview(bar);
    settle();
    ended = false;
    // Three seconds, so that even slow screenshots (sanitizers, a busy
    // machine) catch the bar while it leans.
    animate(
        orbis::Seconds(3), orbis::Seconds(0), AnimationOption::curveLinear,
        [&] { bar->setTransform(AffineTransform::rotation(std::acos(-1.0) / 2)); }, [&](bool) { ended = true; });
    bool diagonal = false;
    seen = display->framesDrawn();
    ASSERT_TRUE(spin([&] {
        if (display->framesDrawn() == seen) return ended;
        seen = display->framesDrawn();
        // 40 points right of and below the centre lies on the bar only when it leans.
        diagonal = diagonal || near(display->snapshot().at(440, 450), 0, 0, 255);
        return ended;
    }));
    EXPECT_TRUE(diagonal);
}

class Rows : public TableViewController {
public:
    explicit Rows(int count = 5) : count_(count) {}
    std::vector<IndexPath> selected;
    void viewDidLoad() override {
        TableViewController::viewDidLoad();
        tableView()->registerClass<TableViewCell>("Row");
    }
    int numberOfRowsInSection(TableView&, int) override { return count_; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& table, IndexPath indexPath) override {
        auto cell = table.dequeueReusableCell("Row", indexPath);
        cell->textLabel()->setText("Row " + std::to_string(indexPath.row));
        cell->setAccessoryType(CellAccessoryType::disclosureIndicator);
        return cell;
    }
    void didSelectRowAt(TableView&, IndexPath indexPath) override { selected.push_back(indexPath); }

private:
    int count_;
};

TEST_F(DisplayTest, AClickAndATouchOnARowReachTheRowsAction) {
    TestDriver driver;
    auto rows = std::make_shared<Rows>();
    driver.show(rows);
    ASSERT_TRUE(spin([&] { return driver.window().frame().size.width == screenWidth; }));
    driver.layout();
    settle();
    keep(display->snapshot(), "table");

    auto center = [&](IndexPath path) {
        Rect r = rows->tableView()->convertRectTo(rows->tableView()->rectForRow(path), nullptr);
        return Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    };
    display->injectPointer(InputPhase::began, center({0, 2}));
    display->injectPointer(InputPhase::ended, center({0, 2}));
    ASSERT_TRUE(spin([&] { return !rows->selected.empty(); }));
    EXPECT_EQ(rows->selected.front(), (IndexPath{0, 2}));

    display->injectTouch(7, InputPhase::began, center({0, 4}));
    display->injectTouch(7, InputPhase::ended, center({0, 4}));
    ASSERT_TRUE(spin([&] { return rows->selected.size() == 2; }));
    EXPECT_EQ(rows->selected.back(), (IndexPath{0, 4}));
}

struct ReturnCounter : TextFieldDelegate {
    int returns = 0;
    bool textFieldShouldReturn(TextField&) override {
        ++returns;
        return true;
    }
};

TEST_F(DisplayTest, KeysTypedOnTheKeyboardGoThroughTheInputMethodIntoTheFocusedField) {
    vitrine::testing::XTestInput input;
    ASSERT_TRUE(input.available()) << "no XTEST on the X server";
    TestDriver driver;
    auto controller = std::make_shared<ViewController>();
    driver.show(controller);
    controller->view()->setBackgroundColor(Color::white());
    auto field = std::make_shared<TextField>(Rect{100, 100, 400, 44});
    field->setBorderStyle(TextField::BorderStyle::roundedRect);
    field->setPlaceholder("Store number");
    auto counter = std::make_shared<ReturnCounter>();
    field->setDelegate(counter);
    controller->view()->addSubview(field);
    settle();

    // Nothing is typed before the field has the focus.
    input.moveTo(300, 300);
    input.type("x");
    spin([] { return false; }, 0.2);
    EXPECT_EQ(field->text(), "");

    input.click(300, 122);
    ASSERT_TRUE(spin([&] { return field->isFirstResponder(); }));
    input.type("store 42");
    ASSERT_TRUE(spin([&] { return field->text() == "store 42"; })) << field->text();
    input.key(vitrine::testing::XTestInput::backSpace);
    ASSERT_TRUE(spin([&] { return field->text() == "store 4"; })) << field->text();

    // A character composed in the input method (Ctrl+Shift+U and its code)
    // shows as pre-edit, then arrives as one committed character.
    input.key('u', {vitrine::testing::XTestInput::controlLeft, vitrine::testing::XTestInput::shiftLeft});
    input.type("e9");
    ASSERT_TRUE(spin([&] { return field->markedText().find("e9") != std::string::npos; })) << field->markedText();
    EXPECT_EQ(field->text(), "store 4");
    settle();
    keep(display->snapshot(), "typing-preedit");
    input.key(vitrine::testing::XTestInput::space);
    ASSERT_TRUE(spin([&] { return field->text() == "store 4\u00e9"; })) << field->text();
    EXPECT_EQ(field->markedText(), "");

    input.key(vitrine::testing::XTestInput::returnKey);
    ASSERT_TRUE(spin([&] { return counter->returns == 1; }));
    EXPECT_EQ(field->text(), "store 4\u00e9");
    settle();
    keep(display->snapshot(), "typing");
}

TEST_F(DisplayTest, ADragAndTheWheelScrollALongListAndATapAfterwardsHitsTheRowUnderIt) {
    vitrine::testing::XTestInput input;
    ASSERT_TRUE(input.available()) << "no XTEST on the X server";
    TestDriver driver;
    auto rows = std::make_shared<Rows>(40);
    driver.show(rows);
    ASSERT_TRUE(spin([&] { return driver.window().frame().size.width == screenWidth; }));
    driver.layout();
    settle();
    auto& table = *rows->tableView();
    ASSERT_GT(table.contentSize().height, 2.0 * screenHeight);
    ASSERT_EQ(table.contentOffset().y, 0);

    // A finger (the left button) dragged up 300 points moves the list 300 points: no row is chosen.
    input.drag(400, 500, 400, 200);
    ASSERT_TRUE(spin([&] { return table.contentOffset().y > 290; })) << table.contentOffset().y;
    spin([] { return false; }, 0.1);
    EXPECT_NEAR(table.contentOffset().y, 300, 10);
    EXPECT_TRUE(rows->selected.empty());

    // The wheel, 48 points a step: down moves on, up comes back.
    const double dragged = table.contentOffset().y;
    input.moveTo(400, 300);
    input.wheel(5, 3);
    ASSERT_TRUE(spin([&] { return table.contentOffset().y == dragged + 3 * 48; })) << table.contentOffset().y;
    input.wheel(4, 1);
    ASSERT_TRUE(spin([&] { return table.contentOffset().y == dragged + 2 * 48; })) << table.contentOffset().y;

    // Past the end the list stops at its last row.
    input.wheel(5, 100);
    ASSERT_TRUE(spin([&] { return table.contentOffset().y == table.contentSize().height - table.bounds().height(); }))
        << table.contentOffset().y;

    // A tap lands on the row drawn under it.
    settle();
    keep(display->snapshot(), "scrolled");
    const Rect last = table.convertRectTo(table.rectForRow({0, 39}), nullptr);
    input.click(400, static_cast<int>(last.origin.y + last.size.height / 2));
    ASSERT_TRUE(spin([&] { return !rows->selected.empty(); }));
    EXPECT_EQ(rows->selected.front(), (IndexPath{0, 39}));
}

TEST_F(DisplayTest, AnAlertOverANavigationStackDimsItAndATapOnItsButtonRunsTheAction) {
    TestDriver driver;
    auto rows = std::make_shared<Rows>();
    rows->setTitle("Status");
    auto nav = std::make_shared<NavigationController>(rows);
    driver.show(nav);
    bool cancelled = false;
    auto alert = std::make_shared<AlertController>("Network Check", "The check could not reach the server.",
                                                   AlertController::Style::alert);
    alert->addAction(
        std::make_shared<AlertAction>("Cancel", AlertAction::Style::cancel, [&](AlertAction&) { cancelled = true; }));
    rows->present(alert, false, nullptr);
    driver.finishAnimations();
    driver.layout();
    settle();
    auto shot = display->snapshot();
    keep(shot, "alert");
    // Outside the panel the white list is dimmed; the panel itself is light.
    const auto corner = shot.at(screenWidth - 5, screenHeight - 5);
    EXPECT_LT(corner.red, 240);
    EXPECT_GT(corner.red, 150);
    View& button = driver.viewWithText("Cancel");
    const Rect r = button.convertRectTo(button.bounds(), nullptr);
    const Point p{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    EXPECT_GT(shot.at(static_cast<int>(p.x), static_cast<int>(r.origin.y) - 2).red, 230);
    display->injectPointer(InputPhase::began, p);
    display->injectPointer(InputPhase::ended, p);
    driver.finishAnimations();
    EXPECT_TRUE(spin([&] { return cancelled; }));
}

TEST_F(DisplayTest, ShowsTheVideoBelowTheViewsDrawnOverIt) {
    const auto clip =
        vitrine::testing::makeTestClip({.seconds = 2, .framesPerSecond = 30, .width = 320, .height = 240});
    orbis::media::Player::setSinkDescriptions("gtksink", "fakesink sync=true");
    auto player = std::make_shared<orbis::media::Player>();

    TestDriver driver;
    auto controller = std::make_shared<ViewController>();
    driver.show(controller);
    controller->view()->setBackgroundColor(Color::black());
    auto layer = std::make_shared<orbis::media::PlayerLayer>(player);
    layer->setFrame({100, 100, 320, 240});
    controller->view()->addSubview(layer);
    auto caption = std::make_shared<Label>(Rect{100, 300, 320, 40});
    caption->setBackgroundColor(Color::rgb(1, 0, 0));
    caption->setText("Over the video");
    controller->view()->addSubview(caption);
    settle();
    player->replaceCurrentItem(orbis::media::PlayerItem::make(orbis::URL::fileURL(clip)));
    player->play();

    // (Reading the player's displayed frame while the GTK sink starts would
    // wait for the main loop that is reading it: look at the screen instead.)
    ASSERT_TRUE(spin([&] { return display->visibleVideoCount() == 1; }));
    ASSERT_TRUE(waitForPixel(100 + 320 / 14, 150, 255, 255, 255, 40))
        << (keep(display->snapshot(), "video-missing"), "no video in the window");
    settle();
    auto shot = display->snapshot();
    keep(shot, "video");
    // The test pattern's bars: white, yellow, cyan, ... blue across the top.
    EXPECT_TRUE(near(shot.at(100 + 320 / 14, 150), 255, 255, 255, 40));
    EXPECT_TRUE(near(shot.at(100 + 3 * 320 / 14, 150), 255, 255, 0, 40));
    EXPECT_TRUE(near(shot.at(100 + 5 * 320 / 14, 150), 0, 255, 255, 40));
    EXPECT_TRUE(near(shot.at(100 + 13 * 320 / 14, 150), 0, 0, 255, 40));
    // The label covers the video's lower part; outside the layer is the root's black.
    EXPECT_TRUE(near(shot.at(105, 330), 255, 0, 0));
    EXPECT_TRUE(near(shot.at(50, 150), 0, 0, 0));

    player->pause();
    orbis::media::Player::setSinkDescriptions(std::nullopt, std::nullopt);
}

}  // namespace
