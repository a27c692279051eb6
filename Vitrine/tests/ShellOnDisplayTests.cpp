// The application shell in the display back-end's window on an X server of
// the test's own: the attract loop fills the screen, three fingers held in
// the hot corner bring the status menu over it, its rows take taps and it
// closes again onto the video; the real menu's log export ends with an alert
// drawn over it, and the menu closes with it after a minute; a new clip or
// none, whatever the screen shows at the time, never brings a window other
// than the kiosk's.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Lumen/Display.hpp"
#include "MediaClip.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/TableViewController.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Stowage/ManagedObjectID.hpp"
#include "TopLevelWindows.hpp"
#include "VirtualScreen.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/IdleTrackingWindow.hpp"
#include "Vitrine/Shell/ApplicationShell.hpp"
#include "Vitrine/Shell/DemoContent.hpp"
#include "Vitrine/Shell/Services.hpp"
#include "Vitrine/Utilities/LogExport.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"
#include "Vitrine/ViewControllers/StatusViewController.hpp"
#include "Vitrine/VitrineContainer/DemoContainerViewController.hpp"

namespace vitrine {
namespace {

using lumen::InputPhase;
using namespace orbis::ui;

constexpr int screenWidth = 800;
constexpr int screenHeight = 600;

// Stands in for the status menu: rows that record their taps; "Close" closes it.
class MenuDouble final : public TableViewController {
public:
    std::vector<std::string> chosen;
    static inline const std::vector<std::string> rows = {"Device", "Network", "Close"};

    void viewDidLoad() override {
        TableViewController::viewDidLoad();
        setTitle("Status");
        tableView()->registerClass<TableViewCell>("Row");
    }
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(rows.size()); }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& table, IndexPath indexPath) override {
        auto cell = table.dequeueReusableCell("Row", indexPath);
        cell->textLabel()->setText(rows[static_cast<std::size_t>(indexPath.row)]);
        return cell;
    }
    void didSelectRowAt(TableView&, IndexPath indexPath) override {
        chosen.push_back(rows[static_cast<std::size_t>(indexPath.row)]);
        if (chosen.back() == "Close") dismiss(true);
    }
};

// The label in `view`'s tree that shows `text`.
std::shared_ptr<Label> labelShowing(View& view, const std::string& text) {
    for (const auto& subview : view.subviews()) {
        if (auto label = std::dynamic_pointer_cast<Label>(subview); label && label->text() == text) return label;
        if (auto found = labelShowing(*subview, text)) return found;
    }
    return nullptr;
}

testing::VirtualScreen* screen = nullptr;
std::shared_ptr<lumen::Display> display;

class ShellOnDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        screen = new testing::VirtualScreen(screenWidth, screenHeight);
        if (screen->running()) display = lumen::Display::installIfPresent();
    }
    static void TearDownTestSuite() {
        installDisplayBackend(nullptr);
        display.reset();
        orbis::media::Player::setSinkDescriptions(std::nullopt, std::nullopt);
        delete screen;
        screen = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(display) << "no display under Xvfb";
        orbis::UserDefaults::standard().resetForTests();
        const auto clip = testing::makeTestClip({.seconds = 4, .framesPerSecond = 30, .width = 320, .height = 240});
        ContentManaging::setShared(std::make_shared<DemoContentManager>(clip));
        setStatusMenuFactory([this] {
            menu = std::make_shared<MenuDouble>();
            return menu;
        });
        ProcessControl::shared().setSuspendHandler([this] { ++suspends; });
        delegate = std::make_shared<AppDelegate>(std::nullopt);
        AppDelegate::install(delegate);
        shell = std::make_unique<ApplicationShell>(*delegate);
        shell->didFinishLaunching();
    }
    void TearDown() override {
        if (auto container = shell ? shell->rootContainer() : nullptr) container->screensaver()->player()->pause();
        if (delegate) delegate->idleTrackingWindow()->setHidden(true);
        Animator::shared().finishAll();
        setStatusMenuFactory({});
        ProcessControl::shared().setSuspendHandler({});
        ContentManaging::setShared(nullptr);
    }

    static bool spin(const std::function<bool()>& until, double seconds = 10) {
        return orbis::RunLoop::main().spinUntil(until, orbis::Seconds(seconds));
    }
    static bool near(lumen::Snapshot::Pixel p, int r, int g, int b, int tolerance = 40) {
        return std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance &&
               std::abs(p.blue - b) <= tolerance;
    }
    // The clip's colour bars across the screen: white, yellow, cyan, green,
    // magenta, red, blue (the 4:3 clip fills the 4:3 screen).
    static bool showsTheClip(const lumen::Snapshot& shot) {
        static const int bars[7][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
        for (int bar = 0; bar < 7; ++bar) {
            const int x = (2 * bar + 1) * screenWidth / 14;
            if (!near(shot.at(x, screenHeight / 4), bars[bar][0], bars[bar][1], bars[bar][2])) return false;
        }
        return true;
    }
    // Spins until a screenshot (one per new frame) satisfies `condition`.
    static bool waitForScreen(const std::function<bool(const lumen::Snapshot&)>& condition) {
        std::uint64_t seen = ~std::uint64_t{0};
        return spin([&] {
            if (display->framesDrawn() == seen) return false;
            seen = display->framesDrawn();
            return condition(display->snapshot());
        });
    }
    static void keep(const lumen::Snapshot& shot, const std::string& name) {
        if (const char* folder = std::getenv("LUMEN_SNAPSHOT_DIR"))
            shot.writePNG(std::string(folder) + "/" + name + ".png");
    }
    static void tap(Point point) {
        display->injectPointer(InputPhase::began, point);
        display->injectPointer(InputPhase::ended, point);
    }

    std::shared_ptr<AppDelegate> delegate;
    std::unique_ptr<ApplicationShell> shell;
    std::shared_ptr<MenuDouble> menu;
    int suspends = 0;
};

TEST_F(ShellOnDisplay, TheAttractLoopFillsTheFullScreenWindow) {
    ASSERT_TRUE(spin([] { return display->isFullScreen(); }));
    const Rect full{0, 0, screenWidth, screenHeight};
    ASSERT_TRUE(spin([&] { return delegate->idleTrackingWindow()->frame() == full; }));
    ASSERT_TRUE(spin([] { return display->visibleVideoCount() == 1; }));
    EXPECT_TRUE(waitForScreen(showsTheClip)) << (keep(display->snapshot(), "attract-loop-missing"), "");
    keep(display->snapshot(), "attract-loop");
    EXPECT_EQ(shell->rootContainer()->state(), DemoContainerViewController::State::screensaver);
    EXPECT_EQ(suspends, 0);  // opening the window is no interaction
}

TEST_F(ShellOnDisplay, ThreeFingersOpenTheMenuOverTheVideoItsRowsTakeTapsAndItCloses) {
    auto screensaver = shell->rootContainer()->screensaver();
    ASSERT_TRUE(
        spin([&] { return screensaver->player()->timeControlStatus() == orbis::media::TimeControlStatus::playing; }));
    ASSERT_TRUE(waitForScreen(showsTheClip));

    // Three fingers held for more than a second in the top right corner.
    const Point fingers[] = {{screenWidth - 60, 40}, {screenWidth - 30, 90}, {screenWidth - 50, 140}};
    for (int id = 0; id < 3; ++id) display->injectTouch(id, InputPhase::began, fingers[id]);
    spin([] { return false; }, 1.3);
    for (int id = 0; id < 3; ++id) display->injectTouch(id, InputPhase::ended, fingers[id]);
    ASSERT_TRUE(
        spin([&] { return menu && screensaver->presentedViewController() && Animator::shared().runningCount() == 0; }));
    EXPECT_TRUE(screensaver->behindViewController());
    EXPECT_EQ(suspends, 0);  // the fingers were no tap

    // The menu covers the video: its light list, none of the bars.
    ASSERT_TRUE(waitForScreen([](const lumen::Snapshot& shot) {
        return !showsTheClip(shot) && shot.at(screenWidth / 2, screenHeight - 20).red > 200;
    })) << (keep(display->snapshot(), "menu-missing"), "");
    keep(display->snapshot(), "status-menu");

    auto rowCenter = [&](int row) {
        auto table = menu->tableView();
        const Rect r = table->convertRectTo(table->rectForRow({0, row}), nullptr);
        return Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    };
    tap(rowCenter(1));
    ASSERT_TRUE(spin([&] { return menu->chosen.size() == 1; }));
    EXPECT_EQ(menu->chosen.front(), "Network");

    tap(rowCenter(2));
    ASSERT_TRUE(spin([&] { return !screensaver->presentedViewController() && !screensaver->behindViewController(); }));
    EXPECT_TRUE(waitForScreen(showsTheClip)) << (keep(display->snapshot(), "menu-not-closed"), "");
    EXPECT_EQ(suspends, 0);
}

// The real status menu over the video: its log export ends with an alert
// drawn over the menu that says where the archive is; with no touch for a
// minute the menu closes with the alert, and the loop shows again.
TEST_F(ShellOnDisplay, TheMenusExportEndsInADrawnAlertAndAMinuteWithoutATouchClosesBoth) {
    auto screensaver = shell->rootContainer()->screensaver();
    ASSERT_TRUE(
        spin([&] { return screensaver->player()->timeControlStatus() == orbis::media::TimeControlStatus::playing; }));
    ASSERT_TRUE(waitForScreen(showsTheClip));
    setStatusMenuFactory([] { return std::make_shared<StatusViewController>(); });
    screensaver->presentStatusMenu();
    ASSERT_TRUE(spin([&] { return screensaver->presentedViewController() && Animator::shared().runningCount() == 0; }));
    auto* navigation = dynamic_cast<NavigationController*>(screensaver->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto menu = std::dynamic_pointer_cast<StatusViewController>(navigation->viewControllers().at(0));
    ASSERT_TRUE(menu);
    const auto menuShown = [](const lumen::Snapshot& shot) {
        return !showsTheClip(shot) && shot.at(screenWidth / 2, screenHeight - 20).red > 200;
    };
    ASSERT_TRUE(waitForScreen(menuShown)) << (keep(display->snapshot(), "real-menu-missing"), "");

    menu->wispDebugLogs();
    ASSERT_TRUE(spin([&] { return dynamic_cast<AlertController*>(navigation->presentedViewController()); }, 30));
    auto* alert = dynamic_cast<AlertController*>(navigation->presentedViewController());
    EXPECT_EQ(alert->title(), "Log Exported");
    ASSERT_TRUE(menu->lastExportArchive());
    EXPECT_NE(alert->message().value_or("").find(menu->lastExportArchive()->string()), std::string::npos);
    // Drawn: the menu dimmed behind a light panel.
    EXPECT_TRUE(waitForScreen([](const lumen::Snapshot& shot) {
        const auto behind = shot.at(screenWidth / 2, screenHeight - 20);
        const auto panel = shot.at(screenWidth / 2 - 128, screenHeight / 2);  // inside its 270-point panel
        return !showsTheClip(shot) && behind.red < 215 && behind.red > 120 && panel.red > 240;
    })) << (keep(display->snapshot(), "export-alert-missing"), "");
    keep(display->snapshot(), "export-alert");

    // The archive's path is drawn as it is: its lines make up the message,
    // no hyphen added, and a line within the path ends at one of its marks.
    const auto label = labelShowing(*alert->view(), alert->message().value_or(""));
    ASSERT_TRUE(label);
    const std::vector<std::string> lines = display->drawnLines(*label);
    std::string drawn;
    for (const std::string& line : lines) drawn += line + "|";
    std::printf("the alert's message as drawn: %s\n", drawn.c_str());
    const std::string message = *alert->message();
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(message.substr(at, lines[i].size()), lines[i]) << drawn;
        at += lines[i].size();
        if (i + 1 == lines.size()) break;
        if (message[at] == '\n') {
            ++at;
            continue;
        }
        EXPECT_NE(std::string(" /-.:_").find(lines[i].back()), std::string::npos) << "broken within a word: " << drawn;
    }
    EXPECT_EQ(at, message.size()) << drawn;

    // A minute on the menu's clock without a touch; what it starts then ends at once.
    auto clock = std::make_shared<orbis::ManualClock>(orbis::Clock::current().now());
    orbis::Clock::setCurrent(clock);
    Animator::shared().setInstant(true);
    delegate->idleTrackingWindow()->resetInactivityTimer();
    clock->advance(std::chrono::seconds(59));
    EXPECT_EQ(screensaver->presentedViewController(), navigation);
    clock->advance(std::chrono::seconds(2));
    Animator::shared().setInstant(false);
    orbis::Clock::setCurrent(nullptr);
    ASSERT_TRUE(spin([&] { return !screensaver->presentedViewController() && !screensaver->behindViewController(); }));
    EXPECT_TRUE(waitForScreen(showsTheClip)) << (keep(display->snapshot(), "loop-not-back"), "");
    std::error_code ignored;
    std::filesystem::remove(*menu->lastExportArchive(), ignored);
}

// A shop's day as the content manager plays it on the screensaver: a video
// chosen in the status menu, a catalog that changes while the loop plays, the
// selected campaign leaving the catalog. After each the process has one
// window on the X server, showing the new clip full-screen and moving, or
// nothing once no campaign is left.
TEST_F(ShellOnDisplay, EachNewClipOrNoneShowsInTheKioskWindowAndNoOther) {
    auto screensaver = shell->rootContainer()->screensaver();
    const auto playing = [&] {
        return spin(
            [&] { return screensaver->player()->timeControlStatus() == orbis::media::TimeControlStatus::playing; });
    };
    // Scrolling colour bars, so two pictures a few frames apart differ.
    const auto play = [&](long id, int scroll) {
        const auto clip =
            testing::makeTestClip({.seconds = 4, .framesPerSecond = 30, .width = 320, .height = 240, .scroll = scroll});
        screensaver->play(stowage::ManagedObjectID("store", "VideoFile", id, false), clip, {});
    };
    const auto windows = [] { return testing::mappedTopLevelWindows(getpid()); };
    // Points outside the top left 640x480, where a window of the sink's own
    // would sit.
    const auto samples = [](const lumen::Snapshot& shot) {
        std::vector<Point> points;
        for (int x = 10; x < screenWidth; x += 30) points.push_back({double(x), 540});
        for (int y = 10; y < screenHeight; y += 30) points.push_back({700, double(y)});
        std::vector<int> colours;
        for (const auto& p : points) {
            const auto pixel = shot.at(static_cast<int>(p.x), static_cast<int>(p.y));
            colours.push_back(pixel.red << 16 | pixel.green << 8 | pixel.blue);
        }
        return colours;
    };
    const auto movesFullScreen = [&] {
        std::vector<int> before;
        int moves = 0;
        return waitForScreen([&](const lumen::Snapshot& shot) {
            const auto now = samples(shot);
            std::size_t changed = 0;
            for (std::size_t i = 0; i < now.size() && i < before.size(); ++i) changed += now[i] != before[i];
            before = now;
            moves = changed > now.size() / 4 ? moves + 1 : 0;
            return moves == 2;
        });
    };
    const auto black = [](const lumen::Snapshot& shot) {
        for (int x = 10; x < screenWidth; x += 60)
            for (int y = 10; y < screenHeight; y += 60)
                if (!near(shot.at(x, y), 0, 0, 0, 10)) return false;
        return true;
    };

    ASSERT_TRUE(playing());
    ASSERT_TRUE(waitForScreen(showsTheClip));
    EXPECT_EQ(windows().size(), 1u) << describe(windows());

    {
        SCOPED_TRACE("a video chosen in the status menu");
        screensaver->presentStatusMenu();
        ASSERT_TRUE(spin([&] { return menu && Animator::shared().runningCount() == 0; }));
        play(2, 4);
        ASSERT_TRUE(playing());
        // The menu stays on top of the new clip, in the only window.
        ASSERT_TRUE(waitForScreen([](const lumen::Snapshot& shot) {
            return !showsTheClip(shot) && shot.at(screenWidth / 2, screenHeight - 20).red > 200;
        })) << (keep(display->snapshot(), "menu-covered"), "");
        EXPECT_EQ(windows().size(), 1u) << describe(windows());
        menu->dismiss(true);
        ASSERT_TRUE(spin([&] { return !screensaver->presentedViewController(); }));
        EXPECT_TRUE(movesFullScreen()) << (keep(display->snapshot(), "chosen-clip-missing"), "");
        EXPECT_EQ(windows().size(), 1u) << describe(windows());
    }
    {
        SCOPED_TRACE("the catalog changes while the loop plays");
        play(3, 8);
        ASSERT_TRUE(playing());
        EXPECT_TRUE(movesFullScreen()) << (keep(display->snapshot(), "changed-clip-missing"), "");
        EXPECT_EQ(windows().size(), 1u) << describe(windows());
    }
    {
        SCOPED_TRACE("the selected campaign leaves the catalog");
        screensaver->clearPlayback();
        EXPECT_TRUE(waitForScreen(black)) << (keep(display->snapshot(), "not-cleared"), "");
        spin([] { return false; }, 0.3);
        EXPECT_TRUE(black(display->snapshot())) << (keep(display->snapshot(), "not-cleared"), "");
        EXPECT_EQ(windows().size(), 1u) << describe(windows());
    }
}

}  // namespace
}  // namespace vitrine
