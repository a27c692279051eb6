/*
 * Declares a table screen whose layout is held as data: vectors of enumerators give the sections
 * and rows in display order. A section number is turned into a kind by sectionKind(), and the
 * private cell builders each serve one kind of section. The row counts and the cells have to
 * follow the same vectors, or the table would ask for rows that have no content. The share item
 * stands apart from the screen: it owns a finished text and keeps no reference to the controller
 * or the stored result.
 */
#pragma once
// One stored check result as a table: the verdict, the performance figures,
// the service hosts, the zero-configuration browse, the Wi-Fi or cellular
// facts and the place of the check; the Submit button in the Overview
// footer and an optional share button with the plain-text report.
//
// The location and store side (the result it shows, tagging, the
// nearby-store search, the Location row, the store screens and the Submit
// decision) comes from ResultsLocationViewController.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LinkprobeKit/ResultsLocationViewController.hpp"
#include "Orbis/UI/ActivityViewController.hpp"

namespace orbis::ui {
// Forward declarations are enough for the shared_ptr members below; code that uses these objects
// has to include their own headers.
class BarButtonItem;
class ImageView;
class Label;
}  // namespace orbis::ui

namespace linkprobekit {

class HostReachabilitySectionManager;

class ResultOverviewCell : public orbis::ui::TableViewCell {
public:
    // The constructor's parameter of the same name hides this constant and defaults to none, so a
    // cell made without arguments is not given "ResultsOverview".
    static constexpr const char* reuseIdentifier = "ResultsOverview";
    explicit ResultOverviewCell(orbis::ui::CellStyle style = orbis::ui::CellStyle::default_,
                                std::optional<std::string> reuseIdentifier = std::nullopt);
    std::shared_ptr<orbis::ui::ImageView> iconImageView;
    std::shared_ptr<orbis::ui::Label> titleLabel;
    std::shared_ptr<orbis::ui::Label> descriptionLabel;
};

// The share sheet's item: the report text, and the mail subject "EmailTitle".
class ResultShareItem : public orbis::ui::ActivityItemSource {
public:
    explicit ResultShareItem(std::string resultDescription) : shareDescription(std::move(resultDescription)) {}
    // The placeholder is the full report, not a shortened text.
    std::string placeholderItem(orbis::ui::ActivityViewController&) override { return shareDescription; }
    // Ignores the activity type, so every target gets the same text, and an item is always
    // supplied. The string is returned as a copy, leaving the member intact for further calls.
    std::optional<std::string> itemForActivityType(orbis::ui::ActivityViewController&,
                                                   const std::optional<std::string>&) override {
        return shareDescription;
    }
    std::string subjectForActivityType(orbis::ui::ActivityViewController&, const std::optional<std::string>&) override;

    std::string shareDescription;
};

class ResultsViewController : public ResultsLocationViewController {
public:
    // The enumerator values are not section numbers; the position in tableOrder_ is. With an order
    // of Overview, Location, index 1 is Location although its enumerator value is 6.
    enum class TableSection {
        Overview,
        Performance,
        HostReachability,
        Olvane,
        WirelessNetwork,
        CellularNetwork,
        Location
    };
    enum class PerformanceTypes { DownloadSpeed, Latency, PacketLoss };
    enum class LocalNetworkCellTypes { NetworkType, Frequency, TransferRate, SignalStrength, Noise, SSID, IsDualband };
    enum class CellularNetworkCellTypes { CarrierName, RadioTechnology, SignalStrength };

    static constexpr double overviewSectionFooterHeight = 74.0;

    ResultsViewController();
    ~ResultsViewController() override;

    const std::vector<TableSection>& tableOrder() const { return tableOrder_; }
    const std::vector<LocalNetworkCellTypes>& localNetworkOrder() const { return localNetworkOrder_; }
    // Can be null, as the share button is optional; check it before use.
    std::shared_ptr<orbis::ui::BarButtonItem> shareButton() const { return shareButton_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // The sender arrives without a type, so a cast of it is correct only if it matches what the
    // caller passed.
    void prepare(orbis::ui::StoryboardSegue& segue, const void* sender) override;
    void shareButtonTapped(orbis::ui::BarButtonItem& sender);

    int numberOfSections(orbis::ui::TableView& table) override;
    int numberOfRowsInSection(orbis::ui::TableView& table, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(orbis::ui::TableView& table, int section) override;
    std::optional<std::string> titleForFooterInSection(orbis::ui::TableView& table, int section) override;
    std::shared_ptr<orbis::ui::View> viewForFooterInSection(orbis::ui::TableView& table, int section) override;
    std::optional<double> heightForFooterInSection(orbis::ui::TableView& table, int section) override;
    std::optional<orbis::ui::IndexPath> willSelectRowAt(orbis::ui::TableView& table,
                                                        orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;

private:
    // The result is optional, so callers have to handle a section number without a kind before
    // they pick a cell or title.
    std::optional<TableSection> sectionKind(int section) const;
    void setupShareButton();
    void removeIntermediateScreensFromHierarchy();
    // A map holds one entry per key and iterates in key order, so duplicates collapse and the
    // order of the stored records is lost.
    std::map<std::string, bool> hostReachabilityResults() const;
    std::shared_ptr<orbis::ui::TableViewCell> resultsOverviewCell();
    std::shared_ptr<orbis::ui::TableViewCell> performanceResultCell(orbis::ui::IndexPath indexPath);
    std::shared_ptr<orbis::ui::TableViewCell> olvaneResultCell();
    std::shared_ptr<orbis::ui::TableViewCell> localNetworkCell(orbis::ui::IndexPath indexPath);
    std::shared_ptr<orbis::ui::TableViewCell> cellularNetworkInfoCell(orbis::ui::IndexPath indexPath);
    std::shared_ptr<orbis::ui::TableViewCell> dequeue(const char* identifier);

    std::vector<TableSection> tableOrder_;
    // The index is the row: 0 is DownloadSpeed, 1 Latency, 2 PacketLoss. Being const, the order
    // stays fixed for the life of the controller.
    const std::vector<PerformanceTypes> performanceOrder_{PerformanceTypes::DownloadSpeed, PerformanceTypes::Latency,
                                                          PerformanceTypes::PacketLoss};
    // Not const, unlike the other two row orders, so the rows can vary. It starts with six of the
    // seven kinds, without IsDualband. Look kinds up here rather than casting the row: row 2 is
    // Frequency, whose enumerator value is 1.
    std::vector<LocalNetworkCellTypes> localNetworkOrder_{
        LocalNetworkCellTypes::SSID,         LocalNetworkCellTypes::NetworkType,    LocalNetworkCellTypes::Frequency,
        LocalNetworkCellTypes::TransferRate, LocalNetworkCellTypes::SignalStrength, LocalNetworkCellTypes::Noise};
    const std::vector<CellularNetworkCellTypes> cellularNetworkOrder_{CellularNetworkCellTypes::CarrierName,
                                                                      CellularNetworkCellTypes::RadioTechnology};
    // The type is incomplete in this header, so the constructor and destructor have to be defined
    // where HostReachabilitySectionManager is complete; a defaulted destructor in the class body
    // would not compile for includers.
    std::unique_ptr<HostReachabilitySectionManager> hostReachabilitySectionManager_;
    std::shared_ptr<orbis::ui::BarButtonItem> shareButton_;
};

}  // namespace linkprobekit
