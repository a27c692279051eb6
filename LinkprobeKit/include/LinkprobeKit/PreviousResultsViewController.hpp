#pragma once
// Every stored network check result, newest first: date and time, where it
// ran and its mean download speed. Tapping a row opens the results screen
// for it; Edit and swipe-to-delete delete a run for good. A scene of the
// storyboard "ManualCheck" (see ManualCheckStoryboard.hpp).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/TableViewController.hpp"
#include "Stowage/Predicate.hpp"

namespace orbis::ui {
class Label;
}
namespace stowage {
class ManagedObjectContext;
}

namespace linkprobekit {

class NetworkTestResult;

// The stored runs of one fetch, in one section, kept in step with deletions.
class ResultsFetchController {
public:
    enum class ChangeType { insert, delete_, move, update };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void controllerWillChangeContent(ResultsFetchController&) {}
        virtual void controllerDidChange(ResultsFetchController&, const std::shared_ptr<NetworkTestResult>&,
                                         std::optional<orbis::ui::IndexPath> /*indexPath*/, ChangeType,
                                         std::optional<orbis::ui::IndexPath> /*newIndexPath*/) {}
        virtual void controllerDidChangeContent(ResultsFetchController&) {}
    };

    ResultsFetchController(stowage::FetchRequest request, std::shared_ptr<stowage::ManagedObjectContext> context);

    const stowage::FetchRequest& fetchRequest() const { return request_; }
    std::weak_ptr<Delegate> delegate;

    // Throws the store's error (notLoaded without a context: the store is
    // unavailable); the controller then has no section.
    void performFetch();
    // One section once fetched, none before or after a failed fetch.
    int numberOfSections() const { return fetched_ ? 1 : 0; }
    const std::vector<std::shared_ptr<NetworkTestResult>>& fetchedObjects() const { return objects_; }
    std::shared_ptr<NetworkTestResult> object(orbis::ui::IndexPath indexPath) const;
    // Drops the runs the context no longer has, telling the delegate.
    void processPendingChanges();

private:
    stowage::FetchRequest request_;
    std::shared_ptr<stowage::ManagedObjectContext> context_;
    std::vector<std::shared_ptr<NetworkTestResult>> objects_;
    bool fetched_ = false;
};

class PastResultTableViewCell : public orbis::ui::TableViewCell {
public:
    static constexpr const char* reuseIdentifier = "PreviousResult";
    using TableViewCell::TableViewCell;

    std::weak_ptr<orbis::ui::Label> dateTimeLabel;
    std::weak_ptr<orbis::ui::Label> locationLabel;
    std::weak_ptr<orbis::ui::Label> speedLabel;
};

class PreviousResultsViewController : public orbis::ui::TableViewController, public ResultsFetchController::Delegate {
public:
    PreviousResultsViewController() = default;

    // Made and fetched on first use.
    std::shared_ptr<ResultsFetchController> fetchedResultsController();
    // The run of the row last tapped.
    std::shared_ptr<NetworkTestResult> selectedItem;
    // Short date and time in the current locale and time zone.
    std::string formattedDate(double secondsSince1970);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepare(orbis::ui::StoryboardSegue& segue, const void* sender) override;

    int numberOfSections(orbis::ui::TableView&) override;
    int numberOfRowsInSection(orbis::ui::TableView&, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;
    void commitEditingStyle(orbis::ui::TableView& table, orbis::ui::CellEditingStyle style,
                            orbis::ui::IndexPath indexPath) override;

    void controllerWillChangeContent(ResultsFetchController&) override;
    void controllerDidChange(ResultsFetchController&, const std::shared_ptr<NetworkTestResult>&,
                             std::optional<orbis::ui::IndexPath> indexPath, ResultsFetchController::ChangeType type,
                             std::optional<orbis::ui::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(ResultsFetchController&) override;

private:
    void transitionToResultsPage(const std::shared_ptr<NetworkTestResult>& selected);

    std::shared_ptr<ResultsFetchController> fetchedResultsController_;
};

}  // namespace linkprobekit
