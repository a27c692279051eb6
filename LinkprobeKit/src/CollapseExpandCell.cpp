/*
 * Shows a collapsible list as a table nested in a single table cell. The controller owns the state
 * and the row arithmetic: row 0 is the title, and the rows after it exist only while expanded.
 * Contents come from its delegate, here one that lists either the reachable or the unreachable
 * hosts. A tap on the title flips the state, inserts or deletes the sub rows, and then tells the
 * delegate, which turns the arrow and updates the source table.
 */
#include "LinkprobeKit/CollapseExpandCell.hpp"

#include <numbers>

#include "LinkprobeKit/HostReachabilitySection.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "Orbis/UI/Image.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/LayoutConstraint.hpp"
#include "Orbis/UI/TableView.hpp"

namespace linkprobekit {

using orbis::ui::AffineTransform;
using orbis::ui::IndexPath;
using orbis::ui::TableViewCell;

void pinToSuperView(orbis::ui::View& view) {
    pinToSuperView(view, orbis::ui::EdgeInsets{0, 0, 0, 0});
}

// The view must already have a superview, otherwise nothing is activated. Bottom and trailing are
// negated because the constants are offsets from the superview's edges: a bottom padding of 10
// becomes -10 and ends the view 10 above the edge.
void pinToSuperView(orbis::ui::View& view, orbis::ui::EdgeInsets padding) {
    auto* superview = view.superview();
    if (!superview) return;
    orbis::ui::LayoutConstraint::activate({
        view.topAnchor().constraintEqualTo(superview->topAnchor(), padding.top),
        view.bottomAnchor().constraintEqualTo(superview->bottomAnchor(), -padding.bottom),
        view.leadingAnchor().constraintEqualTo(superview->leadingAnchor(), padding.left),
        view.trailingAnchor().constraintEqualTo(superview->trailingAnchor(), -padding.right),
    });
}

// The collapsible row

std::shared_ptr<CollapseExpandCellViewController> CollapseExpandCellViewController::make(bool expandedByDefault) {
    // Construction alone leaves the cell empty; setUp puts the table into it. Create controllers
    // through this function.
    auto controller = std::make_shared<CollapseExpandCellViewController>(expandedByDefault);
    controller->setUp();
    return controller;
}

CollapseExpandCellViewController::CollapseExpandCellViewController(bool expandedByDefault)
    : TableViewController(orbis::ui::TableView::Style::plain),
      state(expandedByDefault ? State::Expanded : State::Collapsed),
      tableViewCell_(std::make_shared<TableViewCell>()) {}

void CollapseExpandCellViewController::setUp() {
    auto table = tableView();
    // Must come before pinToSuperView below, which does nothing for a view without a superview.
    tableViewCell_->contentView()->addSubview(table);
    tableViewCell_->setAutoresizingMask(orbis::ui::AutoresizingFlag::flexibleWidth |
                                        orbis::ui::AutoresizingFlag::flexibleHeight);
    tableViewCell_->setClipsToBounds(true);
    // The nested table does not scroll by itself; heightForCollapseExpandCell gives the height
    // that shows its whole content.
    table->setScrollEnabled(false);
    table->setTableHeaderView(std::make_shared<orbis::ui::View>());
    table->setTableFooterView(std::make_shared<orbis::ui::View>());
    table->setRowHeight(orbis::ui::TableView::automaticDimension);
    table->setEstimatedRowHeight(44.67);
    table->setTranslatesAutoresizingMaskIntoConstraints(false);
    pinToSuperView(*table);
}

double CollapseExpandCellViewController::heightForCollapseExpandCell() {
    auto table = tableView();
    // Pending layout is done first, so that the content size reflects the rows as they are now.
    table->layoutIfNeeded();
    return table->contentSize().height;
}

int CollapseExpandCellViewController::numberOfRowsInSection(orbis::ui::TableView&, int) {
    // The title adds one: three sub cells make four rows when expanded. Collapsed, Disabled or
    // without a delegate, the title row alone is left.
    if (state == State::Expanded && delegate) return delegate->numberOfSubCells(*this) + 1;
    return 1;
}

std::shared_ptr<TableViewCell> CollapseExpandCellViewController::cellForRowAt(orbis::ui::TableView&,
                                                                              IndexPath indexPath) {
    if (!delegate) return std::make_shared<TableViewCell>();
    if (indexPath.row == 0) return delegate->titleCellforState(*this, state);
    // Sub cells are numbered from 0 without the title, so table row 3 is sub cell 2.
    return delegate->cellForRow(*this, indexPath.row - 1);
}

// Returning nullopt refuses the selection. This keeps a disabled row away from
// handleCollapseExpand, which treats any state but Collapsed as expanded.
std::optional<IndexPath> CollapseExpandCellViewController::willSelectRowAt(orbis::ui::TableView&, IndexPath indexPath) {
    if (state == State::Disabled) return std::nullopt;
    return indexPath;
}

void CollapseExpandCellViewController::didSelectRowAt(orbis::ui::TableView& table, IndexPath indexPath) {
    if (indexPath.row == 0) {
        table.deselectRow(indexPath, true);
        handleCollapseExpand();
    } else if (delegate) {
        // Passes the table row, not the sub cell number used by cellForRow; the host delegate
        // needs it in this form to deselect the row.
        delegate->didSelectCellAtRow(*this, indexPath.row);
    }
}

// The state changes before the update block because numberOfRowsInSection reads it, and the row
// count must agree with the inserted or deleted rows. With three sub cells, expanding inserts rows
// 1 to 3 and the count goes from 1 to 4. The delegate is told last, when the nested table already
// has its new rows.
void CollapseExpandCellViewController::handleCollapseExpand() {
    const int n = delegate ? delegate->numberOfSubCells(*this) : 0;
    std::vector<IndexPath> rows;
    for (int row = 1; row <= n; ++row) rows.push_back({0, row});
    const State old = state;
    state = old == State::Collapsed ? State::Expanded : State::Collapsed;
    auto table = tableView();
    table->beginUpdates();
    if (old == State::Collapsed) {
        table->insertRows(rows, orbis::ui::RowAnimation::automatic);
    } else {
        table->deleteRows(rows, orbis::ui::RowAnimation::automatic);
    }
    table->endUpdates();
    if (delegate) delegate->didChangeState(*this, state);
}

// The hosts' delegate

HostReachabilityCellDelegate::HostReachabilityCellDelegate(std::shared_ptr<orbis::ui::TableView> sourceTable,
                                                           std::map<std::string, bool> hostMap, bool displayReachable)
    : hosts(std::move(hostMap)), displayReachableHosts(displayReachable), sourceTable_(std::move(sourceTable)) {
    // Walks the member, as the parameter has been moved from. Both counts are taken whichever kind
    // is displayed. For a and c reachable, b not, and reachable hosts displayed, displayedHosts
    // holds a and c, the counts are 2 and 1, and both "all" flags are cleared.
    for (const auto& [host, reachable] : hosts) {
        if (reachable == displayReachableHosts) displayedHosts[host] = reachable;
        if (reachable) {
            ++reachableCount;
            allUnreachable = false;
        } else {
            ++unreachableCount;
            allReachable = false;
        }
    }
}

std::shared_ptr<TableViewCell> HostReachabilityCellDelegate::titleCellforState(CollapseExpandCellViewController&,
                                                                               State state) {
    auto cell = std::dynamic_pointer_cast<HostReachabilitySectionTitleCell>(
        sourceTable_->dequeueReusableCell(HostReachabilitySectionTitleCell::reuseIdentifier));
    // The cast gives null both when no cell can be reused and when the reused one has another
    // type.
    if (!cell) {
        cell = std::make_shared<HostReachabilitySectionTitleCell>(orbis::ui::CellStyle::default_,
                                                                  HostReachabilitySectionTitleCell::reuseIdentifier);
    }
    cell->setSeparatorInset(orbis::ui::EdgeInsets{0, 0, 0, 0});
    // The transform is set for both cases because a reused cell may still carry the half turn of
    // an expanded title.
    cell->toggleImage->setTransform(state == State::Expanded ? AffineTransform::rotation(std::numbers::pi)
                                                             : AffineTransform::identity());
    std::string title;
    const char* icon = "Xmark";
    // The title drops the number only when all hosts are of the displayed kind. With 3 reachable
    // and 1 unreachable host, the reachable list gets "3 " and its title, and the unreachable list
    // gets "1 " and its own.
    if (allReachable && displayReachableHosts) {
        title = LinkprobeKit::localizedString("AllReachableHostsTitle");
        icon = "Checkmark";
    } else if (allUnreachable && !displayReachableHosts) {
        title = LinkprobeKit::localizedString("AllUnreachableHostsTitle");
    } else if (displayReachableHosts) {
        title = std::to_string(reachableCount) + " " + LinkprobeKit::localizedString("ReachableHostsTitle");
        icon = "Checkmark";
    } else {
        title = std::to_string(unreachableCount) + " " + LinkprobeKit::localizedString("UnreachableHostsTitle");
    }
    cell->titleLabel->setText(title);
    cell->sectionIcon->setImage(orbis::ui::Image::named(icon, LinkprobeKit::bundle()));
    // Kept so that didChangeState can turn the arrow of this cell without asking for a new one.
    titleCell = cell;
    return cell;
}

int HostReachabilityCellDelegate::numberOfSubCells(CollapseExpandCellViewController&) {
    // Equals the size of displayedHosts, since the constructor counts and files each host by the
    // same flag.
    return displayReachableHosts ? reachableCount : unreachableCount;
}

std::shared_ptr<TableViewCell> HostReachabilityCellDelegate::cellForRow(CollapseExpandCellViewController&, int row) {
    auto cell = std::dynamic_pointer_cast<PingTestResultTableViewCell>(
        sourceTable_->dequeueReusableCell(PingTestResultTableViewCell::reuseIdentifier));
    if (!cell) {
        cell = std::make_shared<PingTestResultTableViewCell>(orbis::ui::CellStyle::default_,
                                                             PingTestResultTableViewCell::reuseIdentifier);
    }
    cell->setSeparatorInset(orbis::ui::EdgeInsets{0, 40, 0, 0});
    auto image = orbis::ui::Image::named(displayReachableHosts ? "Checkmark" : "Xmark", LinkprobeKit::bundle());
    // The range check protects std::next below from running past the end of the map. In these
    // cases the cell is returned before its label and icon are set.
    if (row < 0 || row >= static_cast<int>(displayedHosts.size()) || !image) return cell;
    // The map is sorted by its keys, so rows appear in the order of the host names.
    auto entry = std::next(displayedHosts.begin(), row);
    cell->hostNameLabel->setText(entry->first);
    cell->resultIcon->setImage(*image);
    // The icon alone shows the outcome on screen, so the spoken label names the host and the
    // outcome.
    cell->setAccessibilityLabel(entry->first + ", " +
                                LinkprobeKit::localizedString(displayReachableHosts
                                                                  ? "HostReachableAccessibilityLabel"
                                                                  : "HostUnreachableAccessibilityLabel"));
    return cell;
}

void HostReachabilityCellDelegate::didSelectCellAtRow(CollapseExpandCellViewController& controller, int row) {
    controller.tableView()->deselectRow({0, row}, true);
}

void HostReachabilityCellDelegate::didChangeState(CollapseExpandCellViewController&, State state) {
    if (titleCell) {
        titleCell->toggleImage->setTransform(state == State::Expanded ? AffineTransform::rotation(std::numbers::pi)
                                                                      : AffineTransform::identity());
    }
    // No source row is added or removed. An empty update is the usual table view idiom for having
    // row heights asked for again, needed as the nested table has just grown or shrunk.
    sourceTable_->beginUpdates();
    sourceTable_->endUpdates();
}

}  // namespace linkprobekit
