#pragma once
// The HostReachability section of the results screen: an unreachable and a
// reachable block, each a title row (icon, count text, turn arrow) and its
// host rows, folded in and out by tapping the title row. Reachable hosts
// start folded in, unreachable ones open. Main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/IndexPath.hpp"
#include "Orbis/UI/TableViewCell.hpp"

namespace orbis::ui {
class ImageView;
class Label;
class TableView;
}  // namespace orbis::ui

namespace linkprobekit {

class HostReachabilitySectionTitleCell : public orbis::ui::TableViewCell {
public:
    static constexpr const char* reuseIdentifier = "HostReachabilitySectionTitle";
    explicit HostReachabilitySectionTitleCell(orbis::ui::CellStyle style = orbis::ui::CellStyle::default_,
                                              std::optional<std::string> reuseIdentifier = std::nullopt);
    std::shared_ptr<orbis::ui::Label> titleLabel;
    std::shared_ptr<orbis::ui::ImageView> sectionIcon;
    std::shared_ptr<orbis::ui::ImageView> toggleImage;
};

class PingTestResultTableViewCell : public orbis::ui::TableViewCell {
public:
    static constexpr const char* reuseIdentifier = "PingTestResult";
    explicit PingTestResultTableViewCell(orbis::ui::CellStyle style = orbis::ui::CellStyle::default_,
                                         std::optional<std::string> reuseIdentifier = std::nullopt);
    std::shared_ptr<orbis::ui::Label> hostNameLabel;
    std::shared_ptr<orbis::ui::ImageView> resultIcon;
};

class HostReachabilitySectionManager {
public:
    // hosts: host name to reachable.
    HostReachabilitySectionManager(std::shared_ptr<orbis::ui::TableView> sourceTable,
                                   const std::map<std::string, bool>& hosts);

    int numberOfCells() const;
    std::shared_ptr<orbis::ui::TableViewCell> cell(orbis::ui::IndexPath indexPath);
    void didSelect(orbis::ui::IndexPath indexPath);

    bool reachableHostsCollapsed() const { return reachableHostsCollapsed_; }
    bool unreachableHostsCollapsed() const { return unreachableHostsCollapsed_; }

private:
    // The reachable block's title row.
    int reachableTitleRow() const;
    void toggleSection(bool reachableHosts, int section);
    std::shared_ptr<orbis::ui::TableViewCell> cellForSectionHeader(bool reachableHosts);
    std::shared_ptr<orbis::ui::TableViewCell> cellForHostResult(const std::string& hostName, bool reachable);

    bool reachableHostsCollapsed_ = true;
    bool unreachableHostsCollapsed_ = false;
    bool allHostsReachable_ = true;
    bool allHostsUnreachable_ = true;
    std::vector<std::string> reachableHosts_;
    std::vector<std::string> unreachableHosts_;
    std::shared_ptr<orbis::ui::TableView> sourceTable_;
};

}  // namespace linkprobekit
