/*
 * Presents host check results as one table section with up to two collapsible groups, unreachable
 * hosts first and reachable ones below. The constructor splits the host map into two lists;
 * numberOfCells() and cell() describe the rows, and didSelect() takes a tapped row. Row numbers
 * are not stored but computed from the list sizes and the two collapsed flags, with
 * reachableTitleRow() as the boundary between the groups. toggleSection() flips a flag and tells
 * the table which rows come or go, so a change to the row layout must be made in all of these
 * methods together.
 */
#include "LinkprobeKit/HostReachabilitySection.hpp"

#include <numbers>

#include "LinkprobeKit/LinkprobeKit.hpp"
#include "Orbis/UI/Image.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/LayoutConstraint.hpp"
#include "Orbis/UI/TableView.hpp"

namespace linkprobekit {

namespace {

using orbis::ui::AffineTransform;
using orbis::ui::EdgeInsets;
using orbis::ui::ImageView;
using orbis::ui::Label;

// Empty when no image is found; callers then leave the image view as it is.
std::optional<orbis::ui::Image> bundleImage(const char* name) {
    return orbis::ui::Image::named(name, LinkprobeKit::bundle());
}

std::string text(const char* key) {
    return LinkprobeKit::localizedString(key);
}

// Lays out the row for both cell types. trailing may be null; the label then ends 16 before the
// content's edge instead of 8 before the trailing image. The label starts at indent + 22 + 12,
// which is 50 for an indent of 16 and 74 for an indent of 40.
void pin(const std::shared_ptr<orbis::ui::View>& content, const std::shared_ptr<ImageView>& icon,
         const std::shared_ptr<Label>& label, const std::shared_ptr<ImageView>& trailing, double indent) {
    std::vector<std::shared_ptr<orbis::ui::LayoutConstraint>> constraints;
    icon->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(icon);
    content->addSubview(label);
    constraints.push_back(icon->leadingAnchor().constraintEqualTo(content->leadingAnchor(), indent));
    constraints.push_back(icon->centerYAnchor().constraintEqualTo(content->centerYAnchor()));
    constraints.push_back(icon->widthAnchor().constraintEqualToConstant(22));
    constraints.push_back(icon->heightAnchor().constraintEqualToConstant(22));
    constraints.push_back(label->leadingAnchor().constraintEqualTo(icon->trailingAnchor(), 12));
    constraints.push_back(label->centerYAnchor().constraintEqualTo(content->centerYAnchor()));
    if (trailing) {
        trailing->setTranslatesAutoresizingMaskIntoConstraints(false);
        content->addSubview(trailing);
        // Constants on trailing edges are negative because they move the view inward.
        constraints.push_back(trailing->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16));
        constraints.push_back(trailing->centerYAnchor().constraintEqualTo(content->centerYAnchor()));
        constraints.push_back(trailing->widthAnchor().constraintEqualToConstant(14));
        constraints.push_back(trailing->heightAnchor().constraintEqualToConstant(14));
        constraints.push_back(label->trailingAnchor().constraintEqualTo(trailing->leadingAnchor(), -8));
    } else {
        constraints.push_back(label->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16));
    }
    // Activated only now, when all the views are in content and share it as ancestor.
    orbis::ui::LayoutConstraint::activate(constraints);
}

}  // namespace

HostReachabilitySectionTitleCell::HostReachabilitySectionTitleCell(orbis::ui::CellStyle style,
                                                                   std::optional<std::string> reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)),
      titleLabel(std::make_shared<Label>()),
      sectionIcon(std::make_shared<ImageView>()),
      toggleImage(std::make_shared<ImageView>()) {
    // The chevron is set once per cell; cellForSectionHeader() only rotates it.
    if (auto chevron = bundleImage("Chevron")) toggleImage->setImage(*chevron);
    pin(contentView(), sectionIcon, titleLabel, toggleImage, 16);
}

PingTestResultTableViewCell::PingTestResultTableViewCell(orbis::ui::CellStyle style,
                                                         std::optional<std::string> reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)),
      hostNameLabel(std::make_shared<Label>()),
      resultIcon(std::make_shared<ImageView>()) {
    // An indent of 40 sets host rows further in than the titles at 16, and matches the separator
    // inset used in cellForHostResult().
    pin(contentView(), resultIcon, hostNameLabel, nullptr, 40);
}

HostReachabilitySectionManager::HostReachabilitySectionManager(std::shared_ptr<orbis::ui::TableView> sourceTable,
                                                               const std::map<std::string, bool>& hosts)
    : sourceTable_(std::move(sourceTable)) {
    // std::map iterates in key order, so each list comes out sorted by host name and without
    // duplicates.
    for (const auto& [host, reachable] : hosts) (reachable ? reachableHosts_ : unreachableHosts_).push_back(host);
    // Computed only here, so the flags hold only while the lists stay unchanged. An empty map
    // makes both true, and the section then has no rows.
    allHostsReachable_ = unreachableHosts_.empty();
    allHostsUnreachable_ = reachableHosts_.empty();
}

// Counts the rows of the unreachable group above the reachable title: none without such hosts, one
// when collapsed, otherwise its title plus its hosts. With 2 unreachable hosts the result is 3
// when expanded and 1 when collapsed. It means nothing when no host is reachable, so callers check
// allHostsUnreachable_ first.
int HostReachabilitySectionManager::reachableTitleRow() const {
    if (allHostsReachable_) return 0;
    if (unreachableHostsCollapsed_) return 1;
    return static_cast<int>(unreachableHosts_.size()) + 1;
}

// A group without hosts has no title row either. With 3 reachable and 2 unreachable hosts, both
// groups expanded, the count is 4 + 3 = 7; collapsing the unreachable group leaves 4 + 1 = 5.
int HostReachabilitySectionManager::numberOfCells() const {
    const int r = static_cast<int>(reachableHosts_.size());
    const int u = static_cast<int>(unreachableHosts_.size());
    const int reachableRows = allHostsUnreachable_ ? 0 : (reachableHostsCollapsed_ ? 1 : r + 1);
    const int unreachableRows = allHostsReachable_ ? 0 : (unreachableHostsCollapsed_ ? 1 : u + 1);
    return reachableRows + unreachableRows;
}

std::shared_ptr<orbis::ui::TableViewCell> HostReachabilitySectionManager::cell(orbis::ui::IndexPath indexPath) {
    const int row = indexPath.row;
    const int h = reachableTitleRow();
    const int r = static_cast<int>(reachableHosts_.size());
    const int u = static_cast<int>(unreachableHosts_.size());
    // With 2 unreachable hosts expanded and 3 reachable ones, h is 3: row 3 is the title, and rows
    // 4 to 6 map to indexes 0 to 2.
    if (!allHostsUnreachable_ && row >= h && row < h + 1 + r) {
        if (row == h) return cellForSectionHeader(true);
        return cellForHostResult(reachableHosts_[static_cast<std::size_t>(row - h - 1)], true);
    }
    // Row 0 is the unreachable title and its hosts follow on rows 1 to u. A row beyond that gets a
    // blank cell rather than an index past the end of the list.
    if (allHostsReachable_ || row < 0 || row > u) return std::make_shared<orbis::ui::TableViewCell>();
    if (row == 0) return cellForSectionHeader(false);
    return cellForHostResult(unreachableHosts_[static_cast<std::size_t>(row - 1)], false);
}

// Only title rows react; a tap on a host row does nothing. When every host is reachable, row 0 is
// the reachable title and goes to the first branch.
void HostReachabilitySectionManager::didSelect(orbis::ui::IndexPath indexPath) {
    if (!allHostsUnreachable_ && indexPath.row == reachableTitleRow()) {
        toggleSection(true, indexPath.section);
    } else if (indexPath.row == 0 && !allHostsReachable_) {
        toggleSection(false, indexPath.section);
    }
}

// Collapses or expands one group, animating just its host rows. The flag flips before the table is
// updated, so numberOfCells() already returns the count that the inserts or deletes lead to. For
// the unreachable group h stays 0, because its title is the first row of the section.
void HostReachabilitySectionManager::toggleSection(bool reachableHosts, int section) {
    int h = 0;
    int n = 0;
    bool wasCollapsed = false;
    if (reachableHosts) {
        if (allHostsUnreachable_) return;
        h = reachableTitleRow();
        n = static_cast<int>(reachableHosts_.size());
        wasCollapsed = reachableHostsCollapsed_;
        reachableHostsCollapsed_ = !reachableHostsCollapsed_;
    } else {
        if (allHostsReachable_) return;
        n = static_cast<int>(unreachableHosts_.size());
        wasCollapsed = unreachableHostsCollapsed_;
        unreachableHostsCollapsed_ = !unreachableHostsCollapsed_;
    }
    std::vector<orbis::ui::IndexPath> rows;
    // Hosts follow their title directly, so h = 3 and n = 3 give rows 4, 5 and 6. The same indexes
    // serve to insert and to delete, since the title does not move.
    for (int row = h + 1; row <= h + n; ++row) rows.push_back({section, row});
    const auto animation = h != 0 ? orbis::ui::RowAnimation::top : orbis::ui::RowAnimation::bottom;
    sourceTable_->beginUpdates();
    if (wasCollapsed) {
        sourceTable_->insertRows(rows, animation);
    } else {
        sourceTable_->deleteRows(rows, animation);
    }
    // Redraws the title so that its chevron shows the new state. Rows change only below it, so h
    // is right both before and after the update.
    sourceTable_->reloadRows({{section, h}}, orbis::ui::RowAnimation::none);
    sourceTable_->endUpdates();
}

// Takes a recycled title cell, or makes one when there is none or it has another type.
std::shared_ptr<orbis::ui::TableViewCell> HostReachabilitySectionManager::cellForSectionHeader(bool reachableHosts) {
    auto cell = std::dynamic_pointer_cast<HostReachabilitySectionTitleCell>(
        sourceTable_->dequeueReusableCell(HostReachabilitySectionTitleCell::reuseIdentifier));
    if (!cell) {
        cell = std::make_shared<HostReachabilitySectionTitleCell>(orbis::ui::CellStyle::default_,
                                                                  HostReachabilitySectionTitleCell::reuseIdentifier);
    }
    cell->setSeparatorInset(EdgeInsets{0, 0, 0, 0});
    const bool collapsed = reachableHosts ? reachableHostsCollapsed_ : unreachableHostsCollapsed_;
    // Set in both states, because a recycled cell may still carry the rotation of its last use. An
    // expanded group has its chevron turned by half a circle.
    cell->toggleImage->setTransform(collapsed ? AffineTransform::identity()
                                              : AffineTransform::rotation(std::numbers::pi));
    if (reachableHosts) {
        if (auto image = bundleImage("Checkmark")) cell->sectionIcon->setImage(*image);
        // The number is shown only when the results are mixed; if all hosts share one outcome, a
        // title without a count is used.
        cell->titleLabel->setText(allHostsReachable_
                                      ? text("AllReachableHostsTitle")
                                      : std::to_string(reachableHosts_.size()) + " " + text("ReachableHostsTitle"));
    } else {
        if (auto image = bundleImage("Xmark")) cell->sectionIcon->setImage(*image);
        cell->titleLabel->setText(allHostsUnreachable_
                                      ? text("AllUnreachableHostsTitle")
                                      : std::to_string(unreachableHosts_.size()) + " " + text("UnreachableHostsTitle"));
    }
    return cell;
}

std::shared_ptr<orbis::ui::TableViewCell> HostReachabilitySectionManager::cellForHostResult(const std::string& hostName,
                                                                                            bool reachable) {
    auto cell = std::dynamic_pointer_cast<PingTestResultTableViewCell>(
        sourceTable_->dequeueReusableCell(PingTestResultTableViewCell::reuseIdentifier));
    if (!cell) {
        cell = std::make_shared<PingTestResultTableViewCell>(orbis::ui::CellStyle::default_,
                                                             PingTestResultTableViewCell::reuseIdentifier);
    }
    cell->setSeparatorInset(EdgeInsets{0, 40, 0, 0});
    cell->hostNameLabel->setText(hostName);
    // Both outcomes set an icon, since a recycled cell may still show the opposite one.
    if (auto image = bundleImage(reachable ? "Checkmark" : "Xmark")) cell->resultIcon->setImage(*image);
    // The icon tells the outcome only by sight, so the accessibility label adds it in words after
    // the host name.
    cell->setAccessibilityLabel(
        hostName + ", " + text(reachable ? "HostReachableAccessibilityLabel" : "HostUnreachableAccessibilityLabel"));
    return cell;
}

}  // namespace linkprobekit
