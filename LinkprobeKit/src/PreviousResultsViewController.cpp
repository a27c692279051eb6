/*
 * Shows saved test runs as an editable table, sorted by test date in descending order, and opens
 * the one that is tapped. A small fetch controller holds the rows as a snapshot; the screen builds
 * it on first use and answers the table's questions from it. A deletion goes to the store first:
 * the object is deleted in the context, the store is saved, and the snapshot is then compared with
 * a new fetch. What has vanished comes back to the screen as delegate calls, which remove the
 * table rows. Without a store there is no context, the fetch fails and the list stays empty.
 */
#include "LinkprobeKit/PreviousResultsViewController.hpp"

#include <algorithm>
#include <charconv>
#include <memory>

#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ManualCheckStoryboard.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "LinkprobeKit/ResultsViewController.hpp"
#include "Orbis/ICULibrary.hpp"
#include "Orbis/Locale.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Stowage/PersistentContainer.hpp"
#include "Stowage/StoreError.hpp"
#include "Veneer/ViewConstraints.hpp"

namespace linkprobekit {

using namespace orbis::ui;

namespace {

// Shortest digits that read back as the same double.
std::string shortest(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // On a conversion error both ends are the buffer's start, so the result is an empty string and
    // not unwritten bytes.
    return std::string(buffer, error == std::errc() ? end : buffer);
}

// None while the results store is unavailable.
std::shared_ptr<stowage::ManagedObjectContext> viewContext() {
    auto store = ResultsStorageManager::shared();
    return store->isAvailable() ? store->persistentContainer().viewContext() : nullptr;
}

// The storyboard's prototype: three labels, stacked.
std::shared_ptr<TableViewCell> makePastResultCell(const std::string& identifier) {
    auto cell = std::make_shared<PastResultTableViewCell>(CellStyle::default_, identifier);
    auto date = std::make_shared<Label>();
    date->setFont(Font::preferredFont(TextStyle::headline));
    auto location = std::make_shared<Label>();
    location->setFont(Font::preferredFont(TextStyle::subheadline));
    auto speed = std::make_shared<Label>();
    speed->setFont(Font::preferredFont(TextStyle::body));
    auto stack = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{date, location, speed});
    stack->setAxis(StackView::Axis::vertical);
    cell->contentView()->addSubview(stack);
    veneer::constrainToSuperviewMargins(*stack);
    // The cell refers to its labels weakly, as the lock() calls in cellForRowAt show, so the view
    // tree has to keep them alive once these local pointers are gone.
    cell->dateTimeLabel = date;
    cell->locationLabel = location;
    cell->speedLabel = speed;
    return cell;
}

}  // namespace

// MARK: - ResultsFetchController

ResultsFetchController::ResultsFetchController(stowage::FetchRequest request,
                                               std::shared_ptr<stowage::ManagedObjectContext> context)
    : request_(std::move(request)), context_(std::move(context)) {}

// Rebuilds the snapshot from nothing. The flag is lowered and the list emptied before anything can
// throw, so after a failure there are no rows and processPendingChanges does nothing.
void ResultsFetchController::performFetch() {
    fetched_ = false;
    objects_.clear();
    if (!context_) throw stowage::StoreError::notLoaded();
    for (auto& object : context_->fetch(request_))
        if (auto run = std::dynamic_pointer_cast<NetworkTestResult>(object)) objects_.push_back(std::move(run));
    fetched_ = true;
}

// Null for anything but section 0 and an existing row. Callers rely on this and test the result
// instead of checking the path themselves.
std::shared_ptr<NetworkTestResult> ResultsFetchController::object(IndexPath indexPath) const {
    if (indexPath.section != 0 || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= objects_.size())
        return nullptr;
    return objects_[static_cast<std::size_t>(indexPath.row)];
}

// Drops the rows whose objects a fresh fetch no longer returns. It detects removals only: new
// objects and a changed order need performFetch. Objects are compared by pointer, so this relies
// on the context returning the same instance for an object it has already handed out.
void ResultsFetchController::processPendingChanges() {
    if (!fetched_) return;
    std::vector<std::shared_ptr<stowage::ManagedObject>> present;
    try {
        present = context_->fetch(request_);
    } catch (const std::exception& error) {
        // The old snapshot stays in place here, so the list and the table still agree after a
        // failed fetch.
        logError(error, "Error fetching results.");
        return;
    }
    std::vector<std::size_t> gone;
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (std::find(present.begin(), present.end(), objects_[i]) == present.end()) gone.push_back(i);
    if (gone.empty()) return;
    auto listener = delegate.lock();
    if (listener) listener->controllerWillChangeContent(*this);
    // The listener is given the removed objects by their old index, which the shortened list can
    // no longer supply.
    const auto before = objects_;
    // Highest index first, so that the remaining indexes stay valid. With A B C D and gone = {1,
    // 3}, erasing 3 and then 1 leaves A C; starting with 1 would move D to index 2.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) objects_.erase(objects_.begin() + static_cast<long>(*it));
    if (listener) {
        // The list is already short here, so a row count asked for during the update gives the new
        // size, while the paths use the old numbering: {1, 3} is reported as rows 1 and 3, not 1
        // and 2.
        for (std::size_t index : gone)
            listener->controllerDidChange(*this, before[index], IndexPath{0, static_cast<int>(index)},
                                          ChangeType::delete_, std::nullopt);
        listener->controllerDidChangeContent(*this);
    }
}

// MARK: - The screen

std::shared_ptr<ResultsFetchController> PreviousResultsViewController::fetchedResultsController() {
    // The controller is kept even if its first fetch fails, so the error is logged once and later
    // calls get the same controller with no rows.
    if (fetchedResultsController_) return fetchedResultsController_;
    stowage::FetchRequest request(NetworkTestResult::entityName());
    request.sortDescriptors = {{"testDate", false}};
    fetchedResultsController_ = std::make_shared<ResultsFetchController>(request, viewContext());
    try {
        fetchedResultsController_->performFetch();
    } catch (const std::exception& error) {
        logError(error, "Error fetching results.",
                 bedrock::Dictionary{{"fetchRequest", std::string("NetworkTestResult by testDate, descending")}});
    }
    return fetchedResultsController_;
}

std::string PreviousResultsViewController::formattedDate(double secondsSince1970) {
    return orbis::unicode::shortDateTime(bedrock::Date::fromUnix(secondsSince1970),
                                         orbis::Locale::current().identifier());
}

void PreviousResultsViewController::viewDidLoad() {
    tableView()->registerCell(PastResultTableViewCell::reuseIdentifier, makePastResultCell);
    // shared_from_this needs a shared owner, so this cannot move into the constructor. The
    // delegate is held weakly, which keeps screen and controller from owning each other.
    fetchedResultsController()->delegate = std::dynamic_pointer_cast<PreviousResultsViewController>(shared_from_this());
    navigationItem().setRightBarButtonItem(editButtonItem());
}

void PreviousResultsViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    setTitle("Previous Results");
    // Done at each appearance, so the bar returns even if a screen shown in between has hidden it.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
}

int PreviousResultsViewController::numberOfSections(TableView&) {
    return fetchedResultsController()->numberOfSections();
}

int PreviousResultsViewController::numberOfRowsInSection(TableView&, int section) {
    auto controller = fetchedResultsController();
    if (section != 0 || controller->numberOfSections() == 0) return 0;
    return static_cast<int>(controller->fetchedObjects().size());
}

std::shared_ptr<TableViewCell> PreviousResultsViewController::cellForRowAt(TableView& table, IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<PastResultTableViewCell>(
        table.dequeueReusableCell(PastResultTableViewCell::reuseIdentifier));
    // A cell made here has not been through makePastResultCell, which sets the labels; the lock()
    // tests below allow for missing ones.
    if (!cell)
        cell = std::make_shared<PastResultTableViewCell>(CellStyle::default_,
                                                         std::string(PastResultTableViewCell::reuseIdentifier));
    auto run = fetchedResultsController()->object(indexPath);
    if (!run) return cell;
    // Each branch below sets a text, because a reused cell still carries that of its former row.
    if (auto label = cell->dateTimeLabel.lock()) {
        auto date = run->testDate();
        label->setText(date ? formattedDate(date->timeIntervalSince1970()) : "Speed Test");
    }
    if (auto label = cell->locationLabel.lock()) {
        // The stored address comes first, then the coordinates, then a fixed text. Latitude 52.5
        // and longitude 13.25 without an address read "52.5, 13.25".
        if (auto address = run->gpsDeterminedStoreAddress()) {
            label->setText(*address);
        } else if (auto location = run->location()) {
            label->setText(shortest(location->latitude()) + ", " + shortest(location->longitude()));
        } else {
            label->setText("Unknown Location");
        }
    }
    if (auto label = cell->speedLabel.lock()) label->setText(run->formattedSpeed() + " Mbps");
    return cell;
}

void PreviousResultsViewController::didSelectRowAt(TableView&, IndexPath indexPath) {
    // Kept in a member because prepare() takes the run from there when the results page is reached
    // by a segue.
    selectedItem = fetchedResultsController()->object(indexPath);
    if (selectedItem) transitionToResultsPage(selectedItem);
}

void PreviousResultsViewController::transitionToResultsPage(const std::shared_ptr<NetworkTestResult>& selected) {
    auto storyboard = Storyboard::named(std::string(LinkprobeKit::resultsStoryboardName));
    if (!storyboard) return;
    auto results = std::dynamic_pointer_cast<ResultsViewController>(storyboard->instantiateInitialViewController());
    if (!results) return;
    // An earlier result is never tagged with the location anew.
    results->result = selected;
    if (auto* navigation = navigationController()) navigation->pushViewController(results, true);
}

void PreviousResultsViewController::prepare(StoryboardSegue& segue, const void*) {
    if (segue.identifier() != scenes::previousResultToResultSegue) return;
    if (auto results = std::dynamic_pointer_cast<ResultsViewController>(segue.destination()))
        results->result = selectedItem;
}

void PreviousResultsViewController::commitEditingStyle(TableView&, CellEditingStyle style, IndexPath indexPath) {
    if (style != CellEditingStyle::delete_) return;
    auto run = fetchedResultsController()->object(indexPath);
    if (!run) return;
    viewContext()->deleteObject(run);
    ResultsStorageManager::shared()->save();
    // The table row is not removed directly. This call finds the object missing and triggers the
    // delegate methods below, so it has to follow the deletion.
    fetchedResultsController()->processPendingChanges();
}

// Opens the batch that controllerDidChangeContent closes; the row deletions must fall between the
// two.
void PreviousResultsViewController::controllerWillChangeContent(ResultsFetchController&) {
    tableView()->beginUpdates();
}

void PreviousResultsViewController::controllerDidChange(ResultsFetchController&,
                                                        const std::shared_ptr<NetworkTestResult>&,
                                                        std::optional<IndexPath> indexPath,
                                                        ResultsFetchController::ChangeType type,
                                                        std::optional<IndexPath>) {
    // Deletion is the only change processPendingChanges reports, so other types and the new path
    // are ignored.
    if (type == ResultsFetchController::ChangeType::delete_ && indexPath)
        tableView()->deleteRows({*indexPath}, RowAnimation::automatic);
}

void PreviousResultsViewController::controllerDidChangeContent(ResultsFetchController&) {
    tableView()->endUpdates();
}

}  // namespace linkprobekit
