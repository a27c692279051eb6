#pragma once
// One enrolled device as a list of property names and values under a header
// with its picture, name and status badge. For this device, when the service
// does not list it, only its serial number and software version. Built once
// when the view loads. Main thread only.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Orbis/UI/TableViewController.hpp"
#include "Orbis/UI/View.hpp"
#include "VitrineCore/EnrolledDeviceInfo.hpp"

namespace orbis::ui {
class ImageView;
class Label;
class StackView;
}  // namespace orbis::ui

namespace vitrine {

using EnrolledDeviceProperty = std::pair<std::string, std::string>;

class DeviceDetailsHeaderView : public orbis::ui::View {
public:
    static std::shared_ptr<DeviceDetailsHeaderView> loadFromNib();
    void awakeFromNib() override;

    std::shared_ptr<orbis::ui::StackView> containerStackView() const { return containerStackView_.lock(); }
    std::shared_ptr<orbis::ui::ImageView> deviceImageView() const { return deviceImageView_.lock(); }
    std::shared_ptr<orbis::ui::Label> deviceNameLabel() const { return deviceNameLabel_.lock(); }

private:
    friend struct DeviceDetailsHeaderViewNib;
    std::weak_ptr<orbis::ui::StackView> containerStackView_;
    std::weak_ptr<orbis::ui::ImageView> deviceImageView_;
    std::weak_ptr<orbis::ui::Label> deviceNameLabel_;
};

class EnrolledDeviceDetailsViewController : public orbis::ui::TableViewController {
public:
    static constexpr double gigabyte = 1073741824.0;

    EnrolledDeviceDetailsViewController(vitrinecore::EnrolledDeviceInfo deviceInfo, bool displayingThisDevice,
                                        std::vector<EnrolledDeviceProperty> propertiesAndValuesToDisplay = {});

    const vitrinecore::EnrolledDeviceInfo& deviceInfo() const { return deviceInfo_; }
    const std::vector<EnrolledDeviceProperty>& propertiesAndValuesToDisplay() const { return properties_; }
    bool displayingThisDevice() const { return displayingThisDevice_; }

    virtual std::vector<EnrolledDeviceProperty> buildPropertiesAndValues() const;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    int numberOfSections(orbis::ui::TableView&) override { return 1; }
    int numberOfRowsInSection(orbis::ui::TableView&, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    std::optional<orbis::ui::IndexPath> willSelectRowAt(orbis::ui::TableView&, orbis::ui::IndexPath) override {
        return std::nullopt;
    }

private:
    vitrinecore::EnrolledDeviceInfo deviceInfo_;
    std::vector<EnrolledDeviceProperty> properties_;
    bool displayingThisDevice_ = false;
};

}  // namespace vitrine
