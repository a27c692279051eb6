// The screens behind the status menu's content rows: the position picker and
// its layout, the Video row following a real download from a loopback server
// and telling of a file the screensaver cannot play, the content selection and
// the screensaver settings, all driven through the UI object model over the
// process's content and download managers.
#include <gtest/gtest.h>
#include <atomic>

#include <gst/gst.h>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "CatalogTestSupport.hpp"
#include "Chronicle/Logger.hpp"
#include "ContentHostDouble.hpp"
#include "LoopbackServer.hpp"
#include "MediaClip.hpp"
#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UI/ActivityIndicatorView.hpp"
#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/ProgressView.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Orbis/URLSession.hpp"
#include "Orbis/UserDefaults.hpp"
#include "TestSupport.hpp"
#include "Veneer/Colors.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/ContentManagement/ContentManager.hpp"
#include "Vitrine/ContentManagement/ContentNotifications.hpp"
#include "Vitrine/ContentManagement/ContentProviders.hpp"
#include "Vitrine/ContentManagement/DownloadManager.hpp"
#include "Vitrine/Models/VideoFile.hpp"
#include "Vitrine/Utilities/GridLayout.hpp"
#include "Vitrine/ViewControllers/GridCollectionViewController.hpp"
#include "Vitrine/ViewControllers/ScreensaverSettingsViewController.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"
#include "Vitrine/ViewControllers/SelectContentViewController.hpp"
#include "Vitrine/ViewControllers/VideoItemCellController.hpp"
#include "Vitrine/Views/TitleMessageTableViewCell.hpp"
#include "Vitrine/Views/VideoItemTableViewCell.hpp"

namespace {

using namespace vitrine;
using orbis::ui::IndexPath;
using orbis::ui::Size;
using orbis::ui::TestDriver;
using vitrine::testing::ContentHostDouble;

// MARK: - Fixture: the process's content manager over a Channel catalog

struct SilentScreensaver : ContentScreensaver {
    void play(const std::shared_ptr<VideoFile>&, const PlaybackOptions&) override {}
    void clearPlayback() override {}
};

std::string asset(const std::string& url, const std::string& model = "Kiosk1,1", const std::string& cell = "") {
    return "<dict><key>URL</key><string>" + url +
           "</string><key>Orientations</key><string>all</string><key>DeviceDescriptor</key><dict>"
           "<key>ModelIdentifiers</key><array><string>" +
           model + "</string></array></dict>" +
           (cell.empty() ? "" : "<key>Coordinates</key><string>" + cell + "</string>") + "</dict>";
}

std::string item(const std::string& id, const std::string& extra, const std::string& assets) {
    return "<key>" + id + "</key><dict><key>id</key><string>" + id + "</string>" + extra + "<key>Assets</key><array>" +
           assets + "</array></dict>";
}

// The process's content manager over a Channel catalog of these items.
ContentManager& sharedContentOf(const std::string& items) {
    auto data = test::xmlPlist("<dict><key>VideoItems</key><dict>" + items + "</dict></dict>");
    vitrine::testing::writeFile(orbis::paths::applicationSupport() / ChannelContentProvider::plistName,
                                std::string(data.begin(), data.end()));
    static bool hostSet = [] {
        ContentManager::setSharedHost(std::make_shared<ContentHostDouble>());
        return true;
    }();
    (void)hostSet;
    ContentManager& manager = ContentManager::shared();
    manager.refreshContent();
    return manager;
}

// Solo Loop (local file, synchronised), Window Wall (2x1), an item without a
// label, one for another model, and Remote Clip at `remoteURL`.
ContentManager& sharedContent(const std::string& remoteURL = "http://127.0.0.1:9/none.mp4") {
    vitrine::testing::writeFile(orbis::paths::applicationSupport() / "Videos" / "solo.mp4", "solo video");
    return sharedContentOf(
        item("solo", "<key>Label</key><string>Solo Loop</string><key>Synchronized</key><true/>",
             asset("Videos/solo.mp4")) +
        item("wall", "<key>Label</key><string>Window Wall</string><key>GridSize</key><string>2x1</string>",
             asset("Videos/solo.mp4", "Kiosk1,1", "(0,0)") + asset("Videos/solo.mp4", "Kiosk1,1", "(1,0)")) +
        item("3", "", asset("Videos/solo.mp4")) +
        item("other", "<key>Label</key><string>Elsewhere</string>", asset("Videos/solo.mp4", "Phone9,9")) +
        item("remote", "<key>Label</key><string>Remote Clip</string>", asset(remoteURL)));
}

const VideoItem& itemWithID(ContentManager& manager, const std::string& id) {
    for (const auto& candidate : manager.videoItems())
        if (candidate.id == id) return candidate;
    throw std::runtime_error("no item " + id);
}

orbis::UserDefaults& defaults() {
    return orbis::UserDefaults::standard();
}

// A navigation stack with the screen on top, shown and settled.
struct Shown {
    TestDriver driver;
    std::shared_ptr<orbis::ui::NavigationController> navigation;

    explicit Shown(std::shared_ptr<orbis::ui::ViewController> screen)
        : navigation(std::make_shared<orbis::ui::NavigationController>(std::move(screen))) {
        driver.show(navigation);
        settle();
    }
    void settle() {
        driver.finishAnimations();
        driver.runMainQueue();
        driver.runMainQueue();
    }
    bool waitUntil(const std::function<bool()>& condition) { return driver.waitUntil(condition, orbis::Seconds(10)); }
};

std::vector<std::string> headers(TestDriver& driver, orbis::ui::TableView& table) {
    std::vector<std::string> out;
    for (const auto& section : driver.table(table)) out.push_back(section.header.value_or(""));
    return out;
}

// MARK: - Layout maths

TEST(GridLayout, TileSizesInsetsAndHeightsAreBoundedAndNeverNegative) {
    GridLayoutSpacing spacing;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double width;
        std::int64_t columns, rows;
        std::optional<Size> max;
        Size tile;
        double inset, height;
    };
    for (const Case& c : std::vector<Case>{
             {400, 2, 1, std::nullopt, {168, 126}, 16, 174},
             {400, 2, 1, Size{100, 100}, {100, 75}, 84, 123},
             {400, 2, 3, Size{200, 60}, {168, 60}, 16, 48 + 2 * 24 + 3 * 60},
             // Too narrow for its tiles: nothing negative.
             {50, 3, 1, std::nullopt, {0, 0}, 0, 48},
             {400, 3, 1, Size{-5, -5}, {0, 0}, 168, 48},
             // No columns or rows, or fewer than none.
             {400, 0, 0, std::nullopt, {0, 0}, 200, 48},
             {400, -3, -2, std::nullopt, {0, 0}, 200, 48},
             {inf, 2, 1, std::nullopt, {0, 0}, 0, 48},
         }) {
        SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.columns) + "x" + std::to_string(c.rows));
        double width = gridTileWidth(c.width, c.columns, spacing, c.max);
        Size tile = gridTileSize(width, c.max);
        EXPECT_DOUBLE_EQ(tile.width, c.tile.width);
        EXPECT_DOUBLE_EQ(tile.height, c.tile.height);
        auto insets = gridSectionInsets(c.width, c.columns, tile.width, spacing);
        EXPECT_DOUBLE_EQ(insets.left, c.inset);
        EXPECT_DOUBLE_EQ(insets.right, c.inset);
        EXPECT_DOUBLE_EQ(insets.top, 24);
        EXPECT_DOUBLE_EQ(gridRequiredHeight(c.rows, tile.height, spacing), c.height);
    }
    // A catalog's wall of absurd size is laid out bounded, and gets no picker.
    Dimension huge{std::numeric_limits<std::int64_t>::max(), 3};
    EXPECT_EQ(gridTileCount(huge), maxGridSide * 3);
    EXPECT_TRUE(std::isfinite(gridRequiredHeight(huge.x, 75, spacing)));
    for (auto [size, shows] :
         std::vector<std::pair<std::optional<Dimension>, bool>>{{std::nullopt, false},
                                                                {Dimension{1, 1}, false},
                                                                {Dimension{2, 1}, true},
                                                                {Dimension{1, 2}, true},
                                                                {Dimension{-2, -1}, false},
                                                                {Dimension{0, 5}, false},
                                                                {Dimension{maxGridSide + 1, 1}, false},
                                                                {huge, false}})
        EXPECT_EQ(showsGridPicker(size), shows) << (size ? size->rawValue() : "none");
}

// MARK: - Position picker

class CountingPicker : public GridCollectionViewController {
public:
    using GridCollectionViewController::GridCollectionViewController;
    int cellsMade = 0;
    std::shared_ptr<orbis::ui::CollectionViewCell> cellForItemAt(orbis::ui::CollectionView& collection,
                                                                 IndexPath indexPath) override {
        ++cellsMade;
        return GridCollectionViewController::cellForItemAt(collection, indexPath);
    }
};

struct PickLog : GridCollectionViewControllerDelegate {
    std::vector<std::string> picks;
    void didSelect(GridCollectionViewController&, const Coordinate& coordinate) override {
        picks.push_back(coordinate.rawValue());
    }
};

TEST(GridPicker, TilesAreTheWallRowByRowAndTapsSelectAndTell) {
    auto picker = std::make_shared<CountingPicker>(Dimension{3, 2});
    auto log = std::make_shared<PickLog>();
    picker->setDelegate(log);
    Shown shown(picker);
    auto collection = picker->collectionView();
    ASSERT_EQ(collection->numberOfItems(0), 6);
    EXPECT_EQ(picker->coordinate(4)->rawValue(), "(1,1)");
    EXPECT_EQ(picker->coordinate(5)->rawValue(), "(2,1)");
    EXPECT_FALSE(picker->coordinate(6));

    auto tile = [&](int i) { return std::dynamic_pointer_cast<GridSelectorCell>(collection->cellForItem({0, i})); };
    shown.driver.tap(*tile(4));
    shown.driver.layout();
    EXPECT_EQ(picker->selectedCell()->rawValue(), "(1,1)");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tile(i)->isSelected(), i == 4) << i;
    EXPECT_EQ(tile(4)->contentView()->backgroundColor(), veneer::colorWithHex(0x2092F1));
    EXPECT_EQ(tile(0)->contentView()->layer().borderColor, veneer::colorWithHex(0xC1C1C1));

    // The highlighted tile again: the delegate hears it, the collection stays.
    int made = picker->cellsMade;
    shown.driver.tap(*tile(4));
    shown.driver.layout();
    EXPECT_EQ(picker->cellsMade, made);
    EXPECT_EQ(log->picks, (std::vector<std::string>{"(1,1)", "(1,1)"}));

    // A coordinate outside the wall highlights nothing.
    picker->setSelectedCell(Coordinate{7, 7});
    shown.driver.layout();
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(tile(i)->isSelected()) << i;

    // A fixed tile size is used as it is, past the maximum.
    picker->setMaxCellSize(Size{100, 100});
    picker->setCellSize(Size{150, 120});
    EXPECT_EQ(picker->calculatedItemSize(), (Size{150, 120}));
    EXPECT_DOUBLE_EQ(picker->requiredHeight(), 24 + 24 + 24 + 2 * 120);

    auto empty = std::make_shared<GridCollectionViewController>(Dimension{0, 0});
    EXPECT_EQ(empty->collectionView()->numberOfItems(0), 0);
}

TEST(GridPicker, SizesFollowTheCollectionWidth) {
    auto picker = std::make_shared<GridCollectionViewController>(Dimension{2, 1});
    EXPECT_DOUBLE_EQ(picker->calculatedItemWidth(), 0);  // no collection view yet
    picker->collectionView()->setFrame({0, 0, 400, 300});
    EXPECT_EQ(picker->calculatedItemSize(), (Size{168, 126}));
    EXPECT_DOUBLE_EQ(picker->requiredHeight(), 174);
    auto insets = picker->insetForSectionAt(*picker->collectionView(), *picker->collectionViewLayout(), 0);
    EXPECT_DOUBLE_EQ(insets->left, 16);
    picker->setMaxCellSize(Size{100, 100});
    EXPECT_EQ(picker->calculatedItemSize(), (Size{100, 75}));
    EXPECT_DOUBLE_EQ(picker->requiredHeight(), 123);
    insets = picker->insetForSectionAt(*picker->collectionView(), *picker->collectionViewLayout(), 0);
    EXPECT_DOUBLE_EQ(insets->left, 84);
    EXPECT_DOUBLE_EQ(insets->right, 84);
}

// MARK: - The Video row following one download

// Serves a clip in two halves: the second once released.
struct ClipServer {
    static constexpr std::size_t size = 200000;
    vitrine::testing::LoopbackServer server;
    bool missing = false;
    std::mutex mutex;

    ClipServer() {
        server.get("/videos/clip.mp4", [this](const httplib::Request&, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                if (missing) {
                    response.status = 404;
                    return;
                }
            }
            response.set_content_provider(size, "video/mp4",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset == size / 2) server.waitForRelease(std::chrono::seconds(8));
                                              std::string chunk(size / 2, 'c');
                                              return sink.write(chunk.data(), chunk.size());
                                          });
        });
        server.server().set_keep_alive_timeout(1);
        server.start();
    }
    ~ClipServer() { server.release(); }
    void setMissing(bool value) {
        std::lock_guard lock(mutex);
        missing = value;
    }
};

std::vector<std::string> videoRowTexts(Shown& shown, ScreensaverSettingsViewController& screen) {
    auto sections = shown.driver.table(*screen.tableView());
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (screen.sections()[i] == ScreensaverSettingsViewController::Section::SelectedVideo)
            return sections[i].rows.at(0).texts;
    return {};
}

TEST(VideoRow, FollowsOneDownloadByItsSender) {
    ClipServer clips;
    ContentManager& manager = sharedContent(clips.server.url("/videos/clip.mp4"));
    manager.setScreensaver(std::make_shared<SilentScreensaver>());
    // The server holds the second half back: wait until the first half is in, so
    // every later progress report of the real download says 50 %.
    std::atomic<bool> halfway{false};
    auto halfwayObserver = orbis::NotificationCenter::defaultCenter().addObserver(
        VideoProgressWasUpdated, nullptr, std::nullopt, [&](const orbis::Notification& note) {
            const bedrock::Value* value = note.userInfo.find("downloadPercent");
            if (value && value->asReal() && *value->asReal() >= 0.5) halfway = true;
        });
    manager.setSelectedVideo(itemWithID(manager, "remote"));
    std::shared_ptr<orbis::URLSessionTask> task;
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil(
        [&] {
            return halfway && (task = DownloadManager::shared().runningTask(manager.fetchCurrentFile())) != nullptr;
        },
        orbis::Seconds(10)));
    halfwayObserver.reset();

    auto screen = std::make_shared<ScreensaverSettingsViewController>();
    Shown shown(screen);
    ASSERT_TRUE(shown.waitUntil([&] {
        auto texts = videoRowTexts(shown, *screen);
        return texts.size() == 2 && texts[1].rfind("Downloading...", 0) == 0;
    })) << ::testing::PrintToString(videoRowTexts(shown, *screen));
    orbis::NotificationCenter::defaultCenter().post(VideoProgressWasUpdated, task,
                                                    bedrock::Dictionary{{"downloadPercent", 0.5}});
    shown.driver.runMainQueue();
    EXPECT_EQ(videoRowTexts(shown, *screen), (std::vector<std::string>{"Remote Clip", "Downloading... 50%"}));
    auto cell = screen->currentItemCellController()->cell();
    EXPECT_EQ(cell->state(), VideoItemTableViewCell::State::loading);
    EXPECT_TRUE(cell->activitySpinner()->isAnimating());
    EXPECT_FLOAT_EQ(cell->progressBar()->progress(), 0.5f);

    // Only the followed task's progress counts; what is shown stays within 0...100 %.
    auto post = [&](std::shared_ptr<void> sender, bedrock::Value percent) {
        orbis::NotificationCenter::defaultCenter().post(VideoProgressWasUpdated, std::move(sender),
                                                        bedrock::Dictionary{{"downloadPercent", percent}});
        shown.driver.runMainQueue();
        return cell->progressLabel()->text().value_or("");
    };
    EXPECT_EQ(post(std::make_shared<int>(0), 0.9), "Downloading... 50%");
    EXPECT_EQ(post(nullptr, 0.9), "Downloading... 50%");
    EXPECT_EQ(post(task, "0.9"), "Downloading... 50%");
    EXPECT_EQ(post(task, 0.999), "Downloading... 99%");
    EXPECT_EQ(post(task, 1.7), "Downloading... 100%");
    EXPECT_FLOAT_EQ(cell->progressBar()->progress(), 1.0f);
    EXPECT_EQ(post(task, -0.2), "Downloading... 0%");
    EXPECT_EQ(post(task, std::nan("")), "Downloading... 0%");
    // A download of another address begins: nothing changes.
    orbis::NotificationCenter::defaultCenter().post(VideoDownloadBegan, nullptr,
                                                    bedrock::Dictionary{{"sourceURL", "http://127.0.0.1:9/other.mp4"}});
    shown.driver.runMainQueue();
    EXPECT_EQ(cell->state(), VideoItemTableViewCell::State::loading);

    clips.server.release();
    ASSERT_TRUE(shown.waitUntil([&] {
        return videoRowTexts(shown, *screen) == std::vector<std::string>{"Remote Clip", "Content Downloaded"};
    })) << ::testing::PrintToString(videoRowTexts(shown, *screen));
    // Progress after the end changes nothing.
    auto finished = screen->currentItemCellController()->cell();
    EXPECT_EQ(finished->state(), VideoItemTableViewCell::State::loaded);
    finished->updateProgress(0.3f);
    EXPECT_EQ(finished->progressLabel()->text(), "Content Downloaded");
}

TEST(VideoRow, ErrorRowRetriesAndTheRowShowsNeitherStateMeanwhile) {
    ClipServer clips;
    clips.setMissing(true);
    clips.server.release();
    ContentManager& manager = sharedContent(clips.server.url("/videos/clip.mp4"));
    manager.setScreensaver(std::make_shared<SilentScreensaver>());
    auto screen = std::make_shared<ScreensaverSettingsViewController>();

    // Nothing playing yet: a retry only tells the application's log.
    screen->retryButtonWasPressed();
    const auto isRetryFailure = [](const chronicle::LogEntry& entry) {
        return entry.text.starts_with("Failed to get currentFile for download retry. ");
    };
    std::vector<chronicle::LogEntry> failures;
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil(
        [&] { return !(failures = chronicle::Logger::entries(isRetryFailure)).empty(); }, orbis::Seconds(10)));
    EXPECT_EQ(failures.back().module, "com.kelda.vzr.vitrine");

    manager.setSelectedVideo(itemWithID(manager, "remote"));
    Shown shown(screen);
    using Section = ScreensaverSettingsViewController::Section;
    ASSERT_TRUE(
        shown.waitUntil([&] { return !screen->sections().empty() && screen->sections()[0] == Section::Error; }));
    shown.driver.runMainQueue();
    auto sections = shown.driver.table(*screen->tableView());
    EXPECT_EQ(headers(shown.driver, *screen->tableView()),
              (std::vector<std::string>{"Error", "Video", "Playback Options"}));
    EXPECT_EQ(
        sections[0].rows[0].texts,
        (std::vector<std::string>{"Error Downloading Video", "Server responded with code 404, not found", "Retry"}));
    EXPECT_EQ(videoRowTexts(shown, *screen), std::vector<std::string>{"Remote Clip"});  // notloaded

    clips.setMissing(false);
    shown.driver.tapText("Retry");
    ASSERT_TRUE(shown.waitUntil([&] { return screen->sections()[0] == Section::SelectedVideo; }));
    ASSERT_TRUE(shown.waitUntil([&] {
        return videoRowTexts(shown, *screen) == std::vector<std::string>{"Remote Clip", "Content Downloaded"};
    })) << ::testing::PrintToString(videoRowTexts(shown, *screen));
}

// Every decoder for `caps` hidden from playback while it lives (its rank set
// to none), as on a machine without one; players made meanwhile never use them.
class HiddenDecoders {
public:
    explicit HiddenDecoders(const char* caps) {
        gst_init(nullptr, nullptr);
        GstCaps* wanted = gst_caps_from_string(caps);
        GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
        for (GList* entry = decoders; entry; entry = entry->next) {
            auto* factory = GST_ELEMENT_FACTORY(entry->data);
            if (!gst_element_factory_can_sink_any_caps(factory, wanted)) continue;
            auto* feature = GST_PLUGIN_FEATURE(gst_object_ref(factory));
            hidden_.emplace_back(feature, gst_plugin_feature_get_rank(feature));
            gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
        }
        gst_plugin_feature_list_free(decoders);
        gst_caps_unref(wanted);
    }
    ~HiddenDecoders() {
        for (auto [feature, rank] : hidden_) {
            gst_plugin_feature_set_rank(feature, rank);
            gst_object_unref(feature);
        }
    }
    HiddenDecoders(const HiddenDecoders&) = delete;
    HiddenDecoders& operator=(const HiddenDecoders&) = delete;

private:
    std::vector<std::pair<GstPluginFeature*, guint>> hidden_;
};

// Real playback on fake sinks for one test.
struct RealPlayback {
    RealPlayback() {
        orbis::media::Player::setSinkDescriptions("fakesink sync=true", "fakesink sync=true");
        AppDelegate::install(std::make_shared<AppDelegate>(std::nullopt));
    }
    ~RealPlayback() {
        ContentManager::shared().setScreensaver(std::make_shared<SilentScreensaver>());
        AppDelegate::install(nullptr);
        orbis::media::Player::setSinkDescriptions(std::nullopt, std::nullopt);
    }
};

TEST(VideoRow, AFileNoDecoderPlaysIsNamedInTheLogAndOnTheRowAndTheLastFileThatPlayedGoesOn) {
    namespace fs = std::filesystem;
    HiddenDecoders noHEVC("video/x-h265");
    RealPlayback playback;
    const fs::path videos = orbis::paths::applicationSupport() / "Videos";
    fs::create_directories(videos);
    fs::copy_file(vitrine::testing::makeTestClip(), videos / "good.webm", fs::copy_options::overwrite_existing);
    fs::copy_file(vitrine::testing::makeTestClip({.format = vitrine::testing::ClipFormat::movHEVC}),
                  videos / "hevc.mov", fs::copy_options::overwrite_existing);
    ContentManager& manager =
        sharedContentOf(item("good", "<key>Label</key><string>Good Loop</string>", asset("Videos/good.webm")) +
                        item("hevc", "<key>Label</key><string>HEVC Loop</string>", asset("Videos/hevc.mov")));
    auto screensaver = ScreensaverViewController::make();
    manager.setScreensaver(screensaver);
    const auto& player = screensaver->player();
    const auto plays = [&](const char* name) {
        auto item = player->currentItem();
        return item && item->url().filePath().filename() == name &&
               player->timeControlStatus() == orbis::media::TimeControlStatus::playing;
    };
    manager.setSelectedVideo(itemWithID(manager, "good"));
    auto screen = std::make_shared<ScreensaverSettingsViewController>();
    Shown shown(screen);
    ASSERT_TRUE(shown.waitUntil([&] { return plays("good.webm"); }));

    // The new selection fails: the row says so, and the good file plays again.
    manager.setSelectedVideo(itemWithID(manager, "hevc"));
    std::optional<std::string> error;
    ASSERT_TRUE(shown.waitUntil([&] {
        auto file = manager.fetchCurrentFile();
        error = file ? screensaver->playbackError(file->objectID()) : std::nullopt;
        return error && plays("good.webm") &&
               videoRowTexts(shown, *screen) == std::vector<std::string>{"HEVC Loop", "Cannot Play: " + *error};
    })) << ::testing::PrintToString(videoRowTexts(shown, *screen));
    EXPECT_EQ(screen->currentItemCellController()->cell()->state(), VideoItemTableViewCell::State::unplayable);
    EXPECT_EQ(screen->currentItemCellController()->cell()->progressLabel()->textColor(), orbis::ui::Color::systemRed());

    // The log names the file and the player's error.
    const auto failures = chronicle::Logger::entries(
        [](const chronicle::LogEntry& entry) { return entry.text.starts_with("Failed to play to end of time"); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text, "Failed to play to end of time " + *error);
    const bedrock::Value* file = failures[0].userInfo ? failures[0].userInfo->find("file") : nullptr;
    ASSERT_TRUE(file && file->asText());
    EXPECT_EQ(fs::path(*file->asText()).filename(), "hevc.mov");

    // Offered again unchanged, it is not tried: the good file plays on.
    const auto good = player->currentItem();
    const auto isSkip = [](const chronicle::LogEntry& entry) {
        return entry.text == "Not trying again a file that could not be played.";
    };
    const auto skipped = [&] { return chronicle::Logger::entries(isSkip).size(); };
    const std::size_t skippedBefore = skipped();
    manager.refreshContent();
    ASSERT_TRUE(shown.waitUntil([&] { return skipped() > skippedBefore; }));
    EXPECT_EQ(player->currentItem(), good);
    EXPECT_TRUE(plays("good.webm"));

    // What is missing, as the player names it for a file no decoder takes.
    EXPECT_NE(failures[0].text.find("H.265 (Main Profile) decoder"), std::string::npos) << failures[0].text;
}

// MARK: - Content selection
// MARK: - Content selection

TEST(SelectContent, ListsThisDevicesItemsAndSelectionMovesTheCheckmark) {
    ContentManager& manager = sharedContent();
    manager.setSelectedVideo(itemWithID(manager, "solo"));
    manager.setSelectedCoordinate(Coordinate{1, 0});
    auto screen = std::make_shared<SelectContentViewController>();
    Shown shown(screen);
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> ids;
    } seen;
    auto token = orbis::NotificationCenter::defaultCenter().addObserver(
        SelectedItemDidChange, nullptr, std::nullopt, [&](const orbis::Notification& note) {
            std::lock_guard lock(seen.mutex);
            const bedrock::Value* id = note.userInfo.find("SelectedVideoItemID");
            seen.ids.push_back(id && id->asText() ? *id->asText() : "");
        });

    auto rows = [&] {
        std::vector<std::pair<std::string, bool>> out;
        auto sections = shown.driver.table(*screen->tableView());
        for (const auto& row : sections.at(0).rows)
            out.emplace_back(row.text.value_or(""), row.accessory == orbis::ui::CellAccessoryType::checkmark);
        return out;
    };
    EXPECT_EQ(shown.driver.table(*screen->tableView()).at(0).header, "Available Content");
    using Rows = std::vector<std::pair<std::string, bool>>;
    // Catalog order: the channel catalog's keys.
    EXPECT_EQ(rows(),
              (Rows{{"Video Item 3", false}, {"Remote Clip", false}, {"Solo Loop", true}, {"Window Wall", false}}));

    shown.driver.tapRow(*screen->tableView(), {0, 2});  // already selected
    shown.settle();
    EXPECT_TRUE(seen.ids.empty());

    EXPECT_EQ(rows()[2].second, true);

    shown.driver.tapRow(*screen->tableView(), {0, 3});
    shown.settle();
    EXPECT_EQ(seen.ids, std::vector<std::string>{"wall"});
    EXPECT_EQ(rows(),
              (Rows{{"Video Item 3", false}, {"Remote Clip", false}, {"Solo Loop", false}, {"Window Wall", true}}));
    EXPECT_EQ(defaults().string(SelectedVideoKey), "wall");
    EXPECT_FALSE(defaults().string(SelectedCoordinateKey));     // a new item forgets the wall position
    EXPECT_EQ(shown.navigation->viewControllers().size(), 1u);  // the screen stays

    // A stored selection that names no catalog item: no checkmark.
    defaults().set(SelectedVideoKey, "gone");
    screen->tableView()->reloadData();
    shown.driver.layout();
    for (const auto& [text, checked] : rows()) EXPECT_FALSE(checked) << text;
}

TEST(SelectContent, FillsOnItsFirstVisitWhenTheCatalogArrivesAfterIt) {
    // A Retail catalog held by its server until the screen is on screen, empty.
    vitrine::testing::LoopbackServer server;
    server.get("/catalog.plist", [&](const httplib::Request&, httplib::Response& response) {
        server.waitForRelease(std::chrono::seconds(20));
        auto data = test::xmlPlist("<dict><key>Campaigns</key><dict><key>spring</key><dict><key>Videos</key><array>" +
                                   asset(server.url("/spring.mp4")) + "</array></dict></dict></dict>");
        response.set_content(std::string(data.begin(), data.end()), "application/x-plist");
    });
    server.server().set_keep_alive_timeout(1);  // the shared session keeps its connection
    server.start();
    vitrine::testing::writeFile(
        orbis::paths::configuration() / "com.kelda.configuration.managed.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>RetailSettings</key><dict>"
        "<key>configURL</key><string>" +
            server.url("/catalog.plist") +
            "</string><key>storeID</key><string>R1</string><key>countryCode</key><string>CH</string></dict></dict></"
            "plist>");
    orbis::ManagedConfiguration::shared().reload();
    defaults().removeObject(CachedVideoItemsKey);
    ContentManager::setSharedHost(std::make_shared<ContentHostDouble>());
    ASSERT_EQ(ContentManager::shared().context(), DemoContext::Retail);

    auto screen = std::make_shared<SelectContentViewController>();
    Shown shown(screen);
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 0);
    server.release();
    EXPECT_TRUE(shown.waitUntil([&] { return screen->tableView()->numberOfRows(0) == 1; }));
}

// MARK: - Screensaver settings

TEST(ScreensaverSettings, SectionsFollowTheSelectionAndThePositionIsStored) {
    ContentManager& manager = sharedContent();
    manager.setScreensaver(std::make_shared<SilentScreensaver>());
    manager.setSelectedVideo(itemWithID(manager, "solo"));
    ASSERT_TRUE(
        orbis::RunLoop::main().spinUntil([&] { return manager.fetchCurrentFile() != nullptr; }, orbis::Seconds(5)));
    auto screen = std::make_shared<ScreensaverSettingsViewController>();
    Shown shown(screen);
    auto& table = *screen->tableView();

    EXPECT_EQ(headers(shown.driver, table), (std::vector<std::string>{"Video", "Playback Options"}));
    auto sections = shown.driver.table(table);
    EXPECT_EQ(sections[0].rows[0].texts, (std::vector<std::string>{"Solo Loop", "Content Downloaded"}));
    EXPECT_EQ(sections[0].rows[0].accessory, orbis::ui::CellAccessoryType::disclosureIndicator);
    EXPECT_EQ(sections[1].rows[0].text, "Synchronized Playback");
    EXPECT_EQ(sections[1].rows[0].detailText, "On");
    EXPECT_EQ(screen->gridSelectorVC()->parent(), nullptr);

    // A wall: the picker appears with a tile per screen; a pick is stored.
    manager.setSelectedVideo(itemWithID(manager, "wall"));
    shown.settle();
    shown.settle();  // laid out once, then sized with the picker's width
    EXPECT_EQ(headers(shown.driver, table), (std::vector<std::string>{"Video", "Playback Options", "Position"}));
    EXPECT_EQ(shown.driver.table(table)[1].rows[0].detailText, "Off");
    auto picker = screen->gridSelectorVC();
    EXPECT_EQ(picker->parent(), screen.get());
    ASSERT_EQ(picker->collectionView()->numberOfItems(0), 2);
    screen->tableView()->reloadData();
    shown.driver.layout();
    EXPECT_DOUBLE_EQ(table.rectForRow({2, 0}).size.height, picker->requiredHeight());
    shown.driver.tap(*picker->collectionView()->cellForItem({0, 1}));
    shown.settle();
    EXPECT_EQ(defaults().string(SelectedCoordinateKey), "(1,0)");
    EXPECT_EQ(picker->selectedCell()->rawValue(), "(1,0)");

    // Only the Video row can be chosen: it opens the content selection.
    shown.driver.tapRow(table, {1, 0});
    shown.settle();
    EXPECT_EQ(shown.navigation->viewControllers().size(), 1u);
    shown.driver.tapRow(table, {0, 0});
    shown.settle();
    ASSERT_EQ(shown.navigation->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SelectContentViewController>(shown.navigation->viewControllers()[1]));

    // Back to an item of one screen: the picker leaves.
    shown.driver.tapRow(
        *std::static_pointer_cast<SelectContentViewController>(shown.navigation->viewControllers()[1])->tableView(),
        {0, 2});
    shown.driver.tapBack(*shown.navigation);
    shown.settle();
    EXPECT_EQ(headers(shown.driver, table), (std::vector<std::string>{"Video", "Playback Options"}));
    EXPECT_EQ(picker->parent(), nullptr);
}

TEST(ScreensaverSettings, RebuildsOnEachOfItsNotificationsAndShowsNoSelection) {
    sharedContent();
    auto screen = std::make_shared<ScreensaverSettingsViewController>();
    Shown shown(screen);
    auto& table = *screen->tableView();
    // Each notification, from any thread, rebuilds from what the managers hold now.
    bool wall = false;
    for (const char* name : {SelectedItemDidChange, SelectedAssetDidChange, VideoDownloadErrored, VideoErrorCleared,
                             VideoDownloadDidFinish, VideoPlaybackFailed}) {
        SCOPED_TRACE(name);
        wall = !wall;
        defaults().set(SelectedVideoKey, wall ? "wall" : "solo");
        std::thread([name] { orbis::NotificationCenter::defaultCenter().post(name); }).join();
        shown.settle();
        EXPECT_EQ(headers(shown.driver, table).size(), wall ? 3u : 2u);
    }

    // An item without a label or a file yet, and no error held: downloading, bar empty.
    defaults().set(SelectedVideoKey, "3");
    orbis::NotificationCenter::defaultCenter().post(SelectedItemDidChange);
    shown.settle();
    EXPECT_EQ(shown.driver.table(table)[0].rows[0].texts, (std::vector<std::string>{"Video Item", "Downloading..."}));
    auto cell = screen->currentItemCellController()->cell();
    EXPECT_TRUE(cell->activitySpinner()->isAnimating());
    EXPECT_FLOAT_EQ(cell->progressBar()->progress(), 0.0f);

    defaults().set(SelectedVideoKey, "gone");
    orbis::NotificationCenter::defaultCenter().post(SelectedItemDidChange);
    shown.settle();
    auto sections = shown.driver.table(table);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].header, "Video");
    EXPECT_EQ(sections[0].rows[0].text, "No Video Selected");
    shown.driver.tapRow(table, {0, 0});
    shown.settle();
    EXPECT_EQ(shown.navigation->viewControllers().size(), 2u);
}

TEST(MenuScreens, MadeByNameFromTheStoryboardRegistry) {
    for (const char* name :
         {"ScreensaverSettingsViewController", "SelectContentViewController", "GridCollectionViewController"}) {
        auto storyboard = orbis::ui::Storyboard::named(name);
        ASSERT_TRUE(storyboard) << name;
        auto first = storyboard->instantiateInitialViewController();
        auto second = storyboard->instantiateInitialViewController();
        ASSERT_TRUE(first) << name;
        EXPECT_NE(first, second) << name;
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<ScreensaverSettingsViewController>(
        orbis::ui::Storyboard::named("ScreensaverSettingsViewController")->instantiateInitialViewController()));
}

}  // namespace
