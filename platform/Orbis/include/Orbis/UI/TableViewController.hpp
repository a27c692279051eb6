#pragma once
// A controller whose view is a table and which is that table's data source
// and delegate (override the TableViewDataSource / TableViewDelegate methods).
// Before it appears it deselects the selected rows when
// clearsSelectionOnViewWillAppear is set (the default); subclasses that
// override viewWillAppear call this class's.

#include <memory>

#include "Orbis/UI/RefreshControl.hpp"
#include "Orbis/UI/TableView.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace orbis::ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableView::Style style = TableView::Style::plain) : style_(style) {}

    TableView::Style tableStyle() const { return style_; }
    // The table (loads the view).
    std::shared_ptr<TableView> tableView();
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }
    std::shared_ptr<RefreshControl> refreshControl();
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated) override;

    int numberOfRowsInSection(TableView&, int) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView&, IndexPath) override;

private:
    TableView::Style style_;
    bool clearsSelection_ = true;
};

}  // namespace orbis::ui
