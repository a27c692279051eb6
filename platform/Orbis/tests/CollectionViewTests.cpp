// Collection views (flow layout, selection, updates) and map annotation views.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Orbis/UI/CollectionViewController.hpp"
#include "Orbis/UI/MapView.hpp"
#include "Orbis/UI/TestDriver.hpp"

using namespace orbis::ui;

namespace {

// Mirrors the selection into looksSelected through the virtual setSelected. Nothing else writes
// the mirror, so a collection that changed a cell's state without calling this override would
// leave looksSelected behind isSelected(), and the reuse test below compares both.
class TileCell : public CollectionViewCell {
public:
    void setSelected(bool selected) override {
        CollectionViewCell::setSelected(selected);
        ++appearanceUpdates;
        looksSelected = selected;
    }
    int appearanceUpdates = 0;
    bool looksSelected = false;  // what the tile draws
};

// A grid picker: `columns` x `rows` tiles, centred rows, a delegate-sized tile.
class Grid : public CollectionViewController {
public:
    // Together with the 168-point tile and a 400-point width, these values fill a row exactly: 16
    // + 168 + 32 + 168 + 16 = 400. Changing any of them moves the frames and touch points written
    // out in the tests.
    Grid() : CollectionViewController(std::make_shared<CollectionViewFlowLayout>()) {
        collectionViewLayout()->minimumInteritemSpacing = 32;
        collectionViewLayout()->minimumLineSpacing = 24;
        collectionViewLayout()->sectionInset = {24, 16, 24, 16};
    }
    // The identifier has to match the one cellForItemAt dequeues; dequeuing a name that was not
    // registered throws std::logic_error.
    void viewDidLoad() override { collectionView()->registerClass<TileCell>("Tile"); }
    // Read live from the two fields, so a test that changes rows alters this answer without the
    // collection knowing and must report the new items itself.
    int numberOfItemsInSection(CollectionView&, int) override { return columns * rows; }
    std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& view, IndexPath indexPath) override {
        return view.dequeueReusableCell("Tile", indexPath);
    }
    std::optional<Size> sizeForItemAt(CollectionView&, CollectionViewFlowLayout&, IndexPath) override {
        return Size{168, 126};
    }
    // Keeps each choice in the order made, whereas the collection's own selection holds just the
    // latest.
    void didSelectItemAt(CollectionView&, IndexPath indexPath) override { chosen.push_back(indexPath); }

    int columns = 2;
    int rows = 2;
    std::vector<IndexPath> chosen;
};

// A grid shown with its collection 400 x 600 points.
std::shared_ptr<Grid> showGrid(TestDriver& driver) {
    // The frame is set here but not laid out: each test runs driver.layout() afterwards, before it
    // asks for frames or cells.
    auto grid = std::make_shared<Grid>();
    driver.show(grid);
    grid->collectionView()->setFrame({0, 0, 400, 600});
    return grid;
}

}  // namespace

TEST(CollectionViewTests, FlowLayoutWrapsRowsAndTapsSelect) {
    TestDriver driver;
    auto grid = showGrid(driver);
    auto collection = grid->collectionView();
    driver.layout();

    // Item 1 starts at 16 + 168 + 32 = 216 and ends at 384, which leaves just the right inset, so
    // item 2 wraps to y = 24 + 126 + 24 = 174.
    EXPECT_EQ(collection->frameForItem({0, 0}), (Rect{16, 24, 168, 126}));
    EXPECT_EQ(collection->frameForItem({0, 1}), (Rect{216, 24, 168, 126}));
    EXPECT_EQ(collection->frameForItem({0, 2}), (Rect{16, 174, 168, 126}));
    EXPECT_DOUBLE_EQ(collection->contentSize().height, 24 + 126 + 24 + 126 + 24);

    // The second tap replaces the first in the selection, while the delegate has heard of both.
    driver.tap(*collection->cellForItem({0, 3}));
    driver.tap(*collection->cellForItem({0, 1}));
    EXPECT_EQ(grid->chosen, (std::vector<IndexPath>{{0, 3}, {0, 1}}));
    EXPECT_EQ(collection->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 1}}));
    EXPECT_FALSE(collection->cellForItem({0, 3})->isSelected());

    // The data source now answers 2 x 3 = 6. Inserting one path gives 4 + 1 = 5 and is refused;
    // inserting two gives 6 and is accepted, which relies on the refused call having left the
    // count at 4.
    grid->rows = 3;
    EXPECT_THROW(collection->insertItems({{0, 4}}), std::logic_error);
    collection->insertItems({{0, 4}, {0, 5}});
    EXPECT_EQ(collection->numberOfItems(0), 6);
    // Item 1 lies before the inserted paths, so its selection keeps the same index.
    EXPECT_EQ(collection->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 1}}));
    EXPECT_THROW(collection->dequeueReusableCell("Unknown", {0, 0}), std::logic_error);
}

// A finger that leaves the tile it touched takes back the highlight, and
// lifting it chooses nothing, even back over the tile: with scrolling on, a
// move too short to scroll; with scrolling off, a move onto the next tile.
TEST(CollectionViewTests, AFingerMovedOffATileTakesBackItsHighlightAndChoosesNothing) {
    struct Case {
        const char* name;
        bool scrolls;
        Point down, away;  // in the collection
    };
    // Tile 0 spans x 16 to 184. In the first case the finger goes from 4 points inside its right
    // edge to 4 points past it, into the gap before 216; in the second it lands in tile 1, which
    // spans 216 to 384.
    const Case cases[] = {
        {"short move across the edge", true, {180, 87}, {188, 87}},
        {"move onto the next tile, no scrolling", false, {100, 87}, {300, 87}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDriver driver;
        auto grid = showGrid(driver);
        auto collection = grid->collectionView();
        collection->setScrollEnabled(c.scrolls);
        driver.layout();
        auto tile = collection->cellForItem({0, 0});
        // Guards the hand-picked points: if the layout changed, the moves would no longer cross
        // the edge and the checks below would prove nothing.
        ASSERT_TRUE(collection->frameForItem({0, 0}).contains(c.down));
        ASSERT_FALSE(collection->frameForItem({0, 0}).contains(c.away));

        // The cases give points in the collection, so each one is converted out of its coordinate
        // space before the driver uses it.
        auto finger = driver.touchDown(collection->convertPointTo(c.down, nullptr));
        EXPECT_TRUE(tile->isHighlighted());
        finger.moveTo(collection->convertPointTo(c.away, nullptr));
        EXPECT_FALSE(tile->isHighlighted());
        // Coming back does not restore the highlight: once the touch has left, it is lost to the
        // tile until a new touch starts.
        finger.moveTo(collection->convertPointTo(c.down, nullptr));
        EXPECT_FALSE(tile->isHighlighted());
        finger.lift();

        EXPECT_TRUE(grid->chosen.empty());
        EXPECT_TRUE(collection->indexPathsForSelectedItems().empty());
        // Looks at the neighbours too, since the finger in the second case passed over tile 1 and
        // must not have lit it.
        for (auto& cell : collection->visibleCells()) EXPECT_FALSE(cell->isHighlighted());
    }
}

// A selected tile given back to the pool and handed out again shows the
// selection of the item it now stands for: after a reload, where the selection
// stays and tiles come back for other items, and after the selected item
// alone is reloaded, which takes its selection away.
TEST(CollectionViewTests, AReusedTileShowsTheSelectionOfTheItemItNowStandsFor) {
    struct Case {
        const char* name;
        IndexPath tapped;
        bool reloadAll;  // else the tapped item alone
        std::vector<IndexPath> selectionAfter;
    };
    const Case cases[] = {
        {"reload", {0, 3}, true, {{0, 3}}},
        {"selected item reloaded", {0, 1}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDriver driver;
        auto grid = showGrid(driver);
        auto collection = grid->collectionView();
        driver.layout();
        // Holding the old cells keeps them alive, so a new cell can never take the address of a
        // freed one and pass for a reused tile in the search below.
        const std::vector<std::shared_ptr<CollectionViewCell>> before = collection->visibleCells();
        auto tile = collection->cellForItem(c.tapped);
        driver.tap(*tile);
        ASSERT_TRUE(tile->isSelected());

        if (c.reloadAll) {
            collection->reloadData();
        } else {
            collection->reloadItems({c.tapped});
        }
        driver.layout();
        const auto& selection = collection->indexPathsForSelectedItems();
        EXPECT_EQ(selection, c.selectionAfter);
        auto isSelected = [&](IndexPath at) {
            return std::find(selection.begin(), selection.end(), at) != selection.end();
        };
        // Makes sure the case tests something: the tile that was selected must now stand for an
        // unselected item. After the full reload item 3 is still selected, so the tile has to turn
        // up at another index; after the single reload nothing is selected, so any index will do.
        auto reusedAt = collection->indexPathForCell(*tile);
        ASSERT_TRUE(reusedAt && !isSelected(*reusedAt)) << "the tile stands for an item not selected now";
        EXPECT_FALSE(tile->isSelected());
        for (int item = 0; item < collection->numberOfItems(0); ++item) {
            const IndexPath at{0, item};
            auto cell = std::dynamic_pointer_cast<TileCell>(collection->cellForItem(at));
            // A cell of another class would cast to null and not be found among the old tiles, so
            // this also protects the dereferences that follow.
            ASSERT_NE(std::find(before.begin(), before.end(), cell), before.end()) << "no tile is made anew";
            // The state and the drawing are compared separately, because a reset that skipped the
            // override would correct just the first.
            EXPECT_EQ(cell->isSelected(), isSelected(at)) << at.description();
            EXPECT_EQ(cell->looksSelected, isSelected(at)) << at.description();
        }
    }
}

namespace {
struct Pin : MapAnnotation {
    LocationCoordinate2D coordinate() const override { return {51.5, -0.12}; }
    std::optional<std::string> title() const override { return std::string("Store"); }
};
struct Delegate : MapViewDelegate {
    std::shared_ptr<AnnotationView> viewForAnnotation(MapView&, const std::shared_ptr<MapAnnotation>& a) override {
        // Returning null leaves the choice to the map, which then supplies its own marker.
        if (!std::dynamic_pointer_cast<Pin>(a)) return nullptr;
        auto view = std::make_shared<MarkerAnnotationView>(a, "pin");
        view->setMarkerTintColor(Color::systemBlue());
        return view;
    }
};
}  // namespace

TEST(MapViewTests, AsksTheDelegateForAnnotationViewsAndFallsBackToMarkers) {
    auto map = std::make_shared<MapView>(Rect{0, 0, 300, 150});
    auto delegate = std::make_shared<Delegate>();
    // Set before the annotations are added, so the delegate is in place whenever the map asks for
    // a view.
    map->setDelegate(delegate);
    auto pin = std::make_shared<Pin>();
    // The user location is an annotation but not a Pin, so it takes the delegate's null path.
    auto me = map->userLocation();
    map->addAnnotations({pin, me});
    auto pinView = std::dynamic_pointer_cast<MarkerAnnotationView>(map->viewFor(*pin));
    ASSERT_NE(pinView, nullptr);
    EXPECT_EQ(pinView->reuseIdentifier(), "pin");
    EXPECT_EQ(pinView->markerTintColor(), Color::systemBlue());
    auto defaultView = std::dynamic_pointer_cast<MarkerAnnotationView>(map->viewFor(*me));
    ASSERT_NE(defaultView, nullptr);
    // An unset tint shows that this marker did not come from the delegate, which paints its
    // markers blue.
    EXPECT_FALSE(defaultView->markerTintColor());

    map->removeAnnotations(map->annotations());
    EXPECT_TRUE(map->annotations().empty());
    // Removing annotations must take their views out of the map as well, both the delegate's and
    // the default one.
    EXPECT_TRUE(map->subviews().empty());

    // On the equator a degree of longitude is as long as one of latitude, so both spans expect the
    // same value, 1000 / 111320 or about 0.00898.
    CoordinateRegion region = CoordinateRegion::around({0, 0}, 1000, 1000);
    EXPECT_NEAR(region.span.latitudeDelta, 1000 / 111320.0, 1e-12);
    EXPECT_NEAR(region.span.longitudeDelta, 1000 / 111320.0, 1e-12);
}
