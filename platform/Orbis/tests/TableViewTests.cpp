// Table views driven the way screen tests drive them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Orbis/UI/Switch.hpp"
#include "Orbis/UI/TableViewController.hpp"
#include "Orbis/UI/TestDriver.hpp"

using namespace orbis::ui;

namespace {

// A grouped list with a section per entry of `sections`; rows are dequeued by
// identifier and deselected when tapped, as settings screens do.
class ListScreen : public TableViewController {
public:
    // The parameter hides the member of the same name, so the move takes from the parameter and
    // fills the member.
    explicit ListScreen(std::vector<std::pair<std::string, std::vector<std::string>>> sections)
        : TableViewController(TableView::Style::grouped), sections(std::move(sections)) {}

    // The identifier has to be registered before the first row is asked for, because dequeuing an
    // unknown one for an index path throws.
    void viewDidLoad() override { tableView()->registerClass<TableViewCell>("Row"); }
    int numberOfSections(TableView&) override { return int(sections.size()); }
    int numberOfRowsInSection(TableView&, int section) override {
        return int(sections[std::size_t(section)].second.size());
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int section) override {
        return sections[std::size_t(section)].first;
    }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& table, IndexPath indexPath) override {
        // Counts how often the table asks for a row, which lets a test tell a kept cell from one
        // requested again.
        ++cellRequests;
        auto cell = table.dequeueReusableCell("Row", indexPath);
        cell->textLabel()->setText(sections[std::size_t(indexPath.section)].second[std::size_t(indexPath.row)]);
        cell->setAccessoryType(indexPath.section == 0 ? CellAccessoryType::disclosureIndicator
                                                      : CellAccessoryType::none);
        return cell;
    }
    std::optional<IndexPath> willSelectRowAt(TableView&, IndexPath indexPath) override {
        // Returning no index path refuses the tap. This is the second row of the second section,
        // "Other Devices" in the fixture's data.
        if (indexPath.section == 1 && indexPath.row == 1) return std::nullopt;
        return indexPath;
    }
    void didSelectRowAt(TableView& table, IndexPath indexPath) override {
        selections.push_back(indexPath);
        // Read before the deselect below, to show that the row is already selected when the
        // delegate is told.
        selectedWhileTold = table.indexPathForSelectedRow() == indexPath;
        table.deselectRow(indexPath, true);
    }
    void commitEditingStyle(TableView& table, CellEditingStyle, IndexPath indexPath) override {
        auto& rows = sections[std::size_t(indexPath.section)].second;
        // The data has to shrink before the table is told, since the table compares its update
        // with the row counts reported here.
        rows.erase(rows.begin() + indexPath.row);
        table.deleteRows({indexPath}, RowAnimation::automatic);
    }

    // Public so that tests can edit the data behind the table and then reload it or announce the
    // change.
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    std::vector<IndexPath> selections;
    bool selectedWhileTold = false;
    int cellRequests = 0;
};

class TableViewTests : public ::testing::Test {
protected:
    void SetUp() override {
        screen = std::make_shared<ListScreen>(std::vector<std::pair<std::string, std::vector<std::string>>>{
            {"This Device", {"Device Info", "Screensaver Content"}},
            {"This Store", {"Store ID", "Other Devices", "Run Network Check"}},
        });
        driver.show(screen);
        table = screen->tableView();
    }
    std::vector<std::string> rowTexts(int section) {
        std::vector<std::string> texts;
        // Held in a local because the loop below refers into it. A row without text becomes an
        // empty string, which keeps positions equal to row numbers.
        auto sections = driver.table(*table);
        for (auto& row : sections[std::size_t(section)].rows) texts.push_back(row.text.value_or(""));
        return texts;
    }

    TestDriver driver;
    std::shared_ptr<ListScreen> screen;
    std::shared_ptr<TableView> table;
};

}  // namespace

TEST_F(TableViewTests, ShowsSectionsFromTheDataSource) {
    auto sections = driver.table(*table);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].header, "This Device");
    EXPECT_EQ(sections[1].header, "This Store");
    EXPECT_EQ(rowTexts(0), (std::vector<std::string>{"Device Info", "Screensaver Content"}));
    EXPECT_EQ(rowTexts(1), (std::vector<std::string>{"Store ID", "Other Devices", "Run Network Check"}));
    EXPECT_EQ(sections[0].rows[0].accessory, CellAccessoryType::disclosureIndicator);
    EXPECT_EQ(sections[1].rows[0].accessory, CellAccessoryType::none);
    // Rows are laid out one below the other, below their headers.
    Rect first = table->rectForRow({0, 0});
    Rect second = table->rectForRow({0, 1});
    // The first row starts below zero because its section header takes the space above it, and the
    // second row starts exactly where the first ends.
    EXPECT_DOUBLE_EQ(first.height(), TableViewCell::standardHeight);
    EXPECT_DOUBLE_EQ(second.minY(), first.maxY());
    EXPECT_GT(first.minY(), 0);
}

TEST_F(TableViewTests, TappingARowCallsTheDelegateAndDeselects) {
    driver.tapRow(*table, {1, 2});
    EXPECT_EQ(screen->selections, (std::vector<IndexPath>{{1, 2}}));
    EXPECT_TRUE(screen->selectedWhileTold);
    // Selection is over once the tap returns, because the screen deselects the row inside its
    // callback; the flag checked above shows that it was selected in between.
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(driver.table(*table)[1].rows[2].selected);

    // The delegate refuses this row: nothing is selected, nothing is told.
    driver.tapRow(*table, {1, 1});
    EXPECT_EQ(screen->selections.size(), 1u);

    // Tapping by text works the same way.
    driver.tapText("Device Info");
    EXPECT_EQ(screen->selections.back(), (IndexPath{0, 0}));
}

TEST_F(TableViewTests, ControlsInsideCellsKeepTheirTouches) {
    auto cell = table->cellForRow({0, 1});
    auto toggle = std::make_shared<Switch>();
    cell->setAccessoryView(toggle);
    // The switch was attached after the screen was laid out, so it needs a layout pass to get its
    // place before it can be tapped.
    driver.layout();
    driver.tap(*toggle);
    EXPECT_TRUE(toggle->isOn());
    // The tap lands inside a row, yet the row must not be chosen: the control takes the touch.
    EXPECT_TRUE(screen->selections.empty());
}

TEST_F(TableViewTests, ReloadReusesCellsAndUpdatesAreChecked) {
    int before = screen->cellRequests;
    auto oldCell = table->cellForRow({0, 0});
    screen->sections[0].second[0] = "Device Information";
    table->reloadData();
    EXPECT_EQ(rowTexts(0)[0], "Device Information");
    // A reload asks again for all five rows, two in the first section and three in the second.
    EXPECT_EQ(screen->cellRequests - before, 5);
    auto cells = table->visibleCells();
    // Looks for the old cell anywhere in the table, since the pool may hand it to a different row.
    EXPECT_NE(std::find(cells.begin(), cells.end(), oldCell), cells.end());  // from the reuse pool

    // Inserting a row keeps the cells of the rows that stay.
    before = screen->cellRequests;
    auto storeCell = table->cellForRow({1, 0});
    // The data source grows first and the table is told next. "Store ID" moves from row 0 to row 1
    // with its cell, and the single new request is for "Unenroll".
    screen->sections[1].second.insert(screen->sections[1].second.begin(), "Unenroll");
    table->insertRows({{1, 0}}, RowAnimation::top);
    EXPECT_EQ(screen->cellRequests - before, 1);
    EXPECT_EQ(table->cellForRow({1, 1}), storeCell);
    EXPECT_EQ(rowTexts(1).front(), "Unenroll");
    EXPECT_EQ(table->lastUpdates().front().animation, RowAnimation::top);

    // An update that does not match the data source is a fault.
    screen->sections[1].second.push_back("Exit");
    // The table knows four rows in this section, so deleting one should leave three, but the data
    // source now reports five.
    EXPECT_THROW(table->deleteRows({{1, 0}}, RowAnimation::fade), std::logic_error);
    // Takes the extra row out again, so that the counts agree for the section update that follows.
    screen->sections[1].second.pop_back();

    // Sections too.
    screen->sections.push_back({"Debug", {"Generate Logs..."}});
    table->beginUpdates();
    // Index 2 is the position after the two existing sections, matching the entry just appended to
    // the data.
    table->insertSections({2}, RowAnimation::fade);
    table->endUpdates();
    EXPECT_EQ(driver.table(*table).back().header, "Debug");
}

TEST_F(TableViewTests, SwipeToDeleteCommitsThroughTheDataSource) {
    // The swipe ends in the screen's commit method, which erases "Store ID" from the data and then
    // deletes the row from the table.
    driver.swipeToDelete(*table, {1, 0});
    EXPECT_EQ(rowTexts(1), (std::vector<std::string>{"Other Devices", "Run Network Check"}));
}

TEST_F(TableViewTests, DequeueOfAnUnregisteredIdentifierIsAFault) {
    // The two overloads differ: without an index path an unknown identifier gives null, with one
    // it throws.
    EXPECT_EQ(table->dequeueReusableCell("Nobody"), nullptr);
    EXPECT_THROW(table->dequeueReusableCell("Nobody", {0, 0}), std::logic_error);
}

TEST_F(TableViewTests, RefreshControlSendsValueChangedOnce) {
    auto refresh = std::make_shared<RefreshControl>();
    int pulls = 0;
    refresh->addAction(ControlEvent::valueChanged, [&](Control&) { ++pulls; });
    screen->setRefreshControl(refresh);
    driver.pullToRefresh(*table);
    driver.pullToRefresh(*table);
    // The second pull arrives while the control is still refreshing, so it sends nothing. Ending
    // the refresh lets the next pull count.
    EXPECT_EQ(pulls, 1);
    refresh->endRefreshing();
    driver.pullToRefresh(*table);
    EXPECT_EQ(pulls, 2);
}

TEST(ScrollingTableView, ADragMovesTheContentWithinItsEndsAndChoosesNoRow) {
    std::vector<std::string> rows;
    for (int i = 0; i < 40; ++i) rows.push_back("Row " + std::to_string(i));
    auto screen =
        std::make_shared<ListScreen>(std::vector<std::pair<std::string, std::vector<std::string>>>{{"", rows}});
    TestDriver driver;
    driver.show(screen);
    auto& table = *screen->tableView();
    // The largest offset is the content height less the visible height, which puts the last row at
    // the bottom edge.
    const double end = table.contentSize().height - table.bounds().height();
    // Makes sure there is more room than the 300-point drag needs, so the offset checked below is
    // the drag itself and not the end stop.
    ASSERT_GT(end, 500);
    const Point middle{table.bounds().width() / 2, table.bounds().height() / 2};

    driver.drag(middle, {middle.x, middle.y - 300});
    EXPECT_DOUBLE_EQ(table.contentOffset().y, 300);
    EXPECT_TRUE(screen->selections.empty());
    EXPECT_FALSE(table.cellForRow({0, 5})->isHighlighted());
    // Past either end the content stops there.
    driver.drag(middle, {middle.x, middle.y + 400});
    // Dragging down by 400 from an offset of 300 would give -100, which is held at 0.
    EXPECT_DOUBLE_EQ(table.contentOffset().y, 0);
    // The result tells whether the content moved: already at the top, it cannot go further up,
    // while the overlong scroll below still moves and stops at the end.
    EXPECT_FALSE(table.scrollBy({0, -10}));
    EXPECT_TRUE(table.scrollBy({0, end + 100}));
    EXPECT_DOUBLE_EQ(table.contentOffset().y, end);

    // Fewer rows: an offset past the new end comes back to it.
    screen->sections[0].second.resize(3);
    table.reloadData();
    driver.layout();
    // Three rows are shorter than the view, so the end itself is 0 and the old offset falls back
    // to it.
    EXPECT_DOUBLE_EQ(table.contentOffset().y, 0);

    // A tap still chooses its row; with scrolling off a drag moves nothing.
    driver.tapRow(table, {0, 1});
    EXPECT_EQ(screen->selections, (std::vector<IndexPath>{{0, 1}}));
    table.setScrollEnabled(false);
    // Brings back all forty rows, so there is room to scroll and the unchanged offset comes from
    // the disabled scrolling.
    screen->sections[0].second = rows;
    table.reloadData();
    driver.layout();
    driver.drag(middle, {middle.x, middle.y - 300});
    EXPECT_DOUBLE_EQ(table.contentOffset().y, 0);
}
