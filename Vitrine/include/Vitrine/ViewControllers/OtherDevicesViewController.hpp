#pragma once
// The store's other enrolled devices in two sections, "Offline Devices" and
// "Online Devices" (this device left out), refreshed when the view loads and
// on a pull; tapping a device opens its details. With nothing to show, or
// after a failed refresh, a full-screen view says so (the latter with a
// retry button). Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Orbis/NotificationCenter.hpp"
#include "Orbis/UI/TableViewController.hpp"
#include "Orbis/UI/View.hpp"
#include "VitrineCore/EnrolledDeviceInfo.hpp"

namespace orbis::ui {
class Button;
class Label;
}  // namespace orbis::ui

namespace vitrine {

class TableLoadingErrorView : public orbis::ui::View {
public:
    static std::shared_ptr<TableLoadingErrorView> loadFromNib();

    std::shared_ptr<orbis::ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<orbis::ui::Label> descriptionLabel() const { return descriptionLabel_.lock(); }
    std::shared_ptr<orbis::ui::Button> reloadButton() const { return reloadButton_.lock(); }
    std::function<void(orbis::ui::View&)> reloadButtonWasTappedCallback;

    void reloadButtonWasTapped(orbis::ui::View& sender);

private:
    friend struct TableLoadingErrorViewNib;
    std::weak_ptr<orbis::ui::Label> titleLabel_;
    std::weak_ptr<orbis::ui::Label> descriptionLabel_;
    std::weak_ptr<orbis::ui::Button> reloadButton_;
};

struct OtherDevicesSection {
    enum class Kind { online, offline };
    Kind kind;
    std::vector<vitrinecore::EnrolledDeviceInfo> devices;
};

class OtherDevicesViewController : public orbis::ui::TableViewController {
public:
    OtherDevicesViewController();

    const std::vector<OtherDevicesSection>& sections() const { return sections_; }
    // Made on first use.
    const std::shared_ptr<TableLoadingErrorView>& errorView();
    const std::optional<vitrinecore::EnrolledDeviceInfo>& selectedDevice() const { return selectedDevice_; }

    virtual void otherDevicesDidChange();
    virtual void otherDevicesDidEndRefresh();
    virtual void otherDevicesDidBeginRefresh();
    virtual void reloadSections();
    virtual void updateViewState();
    void refreshControlWasPulled();

    void viewDidLoad() override;

    // Whether the error view is up (the table then shows no rows).
    bool isShowingErrorView() const { return showingErrorView_; }

    int numberOfSections(orbis::ui::TableView&) override {
        return showingErrorView_ ? 0 : static_cast<int>(sections_.size());
    }
    int numberOfRowsInSection(orbis::ui::TableView&, int section) override;
    std::optional<std::string> titleForHeaderInSection(orbis::ui::TableView&, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;

private:
    void onMain(std::function<void(OtherDevicesViewController&)> work);
    void showTable(bool table);

    std::vector<OtherDevicesSection> sections_;
    std::shared_ptr<TableLoadingErrorView> errorView_;
    std::optional<vitrinecore::EnrolledDeviceInfo> selectedDevice_;
    bool showingErrorView_ = false;
    std::vector<orbis::NotificationCenter::ObserverToken> observers_;
};

}  // namespace vitrine
