#pragma once
// A table row that carries a small table of its own: a title row that folds
// sub rows in and out, filled by a delegate. HostReachabilityCellDelegate
// fills it with the reachable or the unreachable hosts of a check. Also the
// two pinning helpers of the library's views. Main thread.

#include <map>
#include <memory>
#include <string>

#include "Orbis/UI/Geometry.hpp"
#include "Orbis/UI/TableViewController.hpp"

namespace linkprobekit {

class CollapseExpandCellViewController;
class HostReachabilitySectionTitleCell;

class CollapseExpandCellDelegate {
public:
    enum class State { Collapsed, Expanded, Disabled };
    virtual ~CollapseExpandCellDelegate() = default;
    virtual std::shared_ptr<orbis::ui::TableViewCell> titleCellforState(CollapseExpandCellViewController& controller,
                                                                        State state) = 0;
    virtual int numberOfSubCells(CollapseExpandCellViewController& controller) = 0;
    // row: the sub row, counted from 0.
    virtual std::shared_ptr<orbis::ui::TableViewCell> cellForRow(CollapseExpandCellViewController& controller,
                                                                 int row) = 0;
    // row: the tapped row of the controller's table (the first sub row is 1).
    virtual void didSelectCellAtRow(CollapseExpandCellViewController& controller, int row) = 0;
    virtual void didChangeState(CollapseExpandCellViewController& controller, State state) = 0;
};

class CollapseExpandCellViewController : public orbis::ui::TableViewController {
public:
    using State = CollapseExpandCellDelegate::State;

    static std::shared_ptr<CollapseExpandCellViewController> make(bool expandedByDefault);
    explicit CollapseExpandCellViewController(bool expandedByDefault);

    State state;
    std::shared_ptr<CollapseExpandCellDelegate> delegate;
    // The row to put into the embedding table; the controller's table lives in it.
    const std::shared_ptr<orbis::ui::TableViewCell>& tableViewCell() const { return tableViewCell_; }
    // The height of the controller's table content.
    double heightForCollapseExpandCell();

    int numberOfRowsInSection(orbis::ui::TableView& table, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    std::optional<orbis::ui::IndexPath> willSelectRowAt(orbis::ui::TableView& table,
                                                        orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;
    std::optional<double> estimatedHeightForRowAt(orbis::ui::TableView&, orbis::ui::IndexPath) override {
        return 44.67;
    }

private:
    void setUp();
    void handleCollapseExpand();

    std::shared_ptr<orbis::ui::TableViewCell> tableViewCell_;
};

class HostReachabilityCellDelegate : public CollapseExpandCellDelegate {
public:
    HostReachabilityCellDelegate(std::shared_ptr<orbis::ui::TableView> sourceTable, std::map<std::string, bool> hosts,
                                 bool displayReachableHosts);

    std::shared_ptr<orbis::ui::TableViewCell> titleCellforState(CollapseExpandCellViewController& controller,
                                                                State state) override;
    int numberOfSubCells(CollapseExpandCellViewController& controller) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRow(CollapseExpandCellViewController& controller,
                                                         int row) override;
    void didSelectCellAtRow(CollapseExpandCellViewController& controller, int row) override;
    void didChangeState(CollapseExpandCellViewController& controller, State state) override;

    const std::map<std::string, bool> hosts;
    const bool displayReachableHosts;
    std::map<std::string, bool> displayedHosts;
    int reachableCount = 0;
    int unreachableCount = 0;
    bool allReachable = true;
    bool allUnreachable = true;
    std::shared_ptr<HostReachabilitySectionTitleCell> titleCell;

private:
    std::shared_ptr<orbis::ui::TableView> sourceTable_;
};

// Pins the view's four edges to its superview's (with the insets kept as
// distances); nothing without a superview. The view's autoresizing mask
// translation is left as it is.
void pinToSuperView(orbis::ui::View& view);
void pinToSuperView(orbis::ui::View& view, orbis::ui::EdgeInsets padding);

}  // namespace linkprobekit
