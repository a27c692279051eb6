/*
 * Pairs a controller with a table view that it serves as data source and delegate. loadView builds
 * the table and installs it as the root view, and the other methods reach it through tableView(),
 * which casts that view back without a check.
 */
#include "Orbis/UI/TableViewController.hpp"

#include "Orbis/UI/Screen.hpp"

namespace orbis::ui {

std::shared_ptr<TableView> TableViewController::tableView() {
    return std::static_pointer_cast<TableView>(view());
}

void TableViewController::loadView() {
    auto table = std::make_shared<TableView>(Screen::main().bounds(), style_);
    // shared_from_this needs a shared_ptr that already owns the controller, so the view must not
    // be loaded from a constructor.
    auto self = std::dynamic_pointer_cast<TableViewController>(shared_from_this());
    table->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    setView(table);
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!clearsSelection_) return;
    auto table = tableView();
    // The paths are held in a local copy, so the loop does not depend on the selection that
    // deselectRow is changing.
    auto selected = table->indexPathsForSelectedRows();
    for (auto& indexPath : selected) table->deselectRow(indexPath, animated);
}

void TableViewController::setEditing(bool editing, bool animated) {
    ViewController::setEditing(editing, animated);
    tableView()->setEditing(editing, animated);
}

std::shared_ptr<RefreshControl> TableViewController::refreshControl() {
    return tableView()->refreshControl();
}

void TableViewController::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    tableView()->setRefreshControl(std::move(control));
}

std::shared_ptr<TableViewCell> TableViewController::cellForRowAt(TableView&, IndexPath) {
    return std::make_shared<TableViewCell>();
}

}  // namespace orbis::ui
