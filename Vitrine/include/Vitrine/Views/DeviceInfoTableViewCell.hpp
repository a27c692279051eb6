#pragma once
// The table row of one device: picture, name, serial number, OS version and
// a status badge appended to its horizontal stack. Users fill the views and
// set the badge. Registered and dequeued by class (its nib).

#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/TableViewCell.hpp"

namespace orbis::ui {
class ImageView;
class Label;
class StackView;
}  // namespace orbis::ui

namespace vitrine {

class DeviceStatusBadge;

class DeviceInfoTableViewCell : public orbis::ui::TableViewCell {
public:
    DeviceInfoTableViewCell(orbis::ui::CellStyle style = orbis::ui::CellStyle::default_,
                            std::optional<std::string> reuseIdentifier = {});

    // Registers the nibs of the cell and of the badge (once).
    static void registerNibs();

    void awakeFromNib() override;

    std::shared_ptr<orbis::ui::ImageView> deviceImageView() const { return deviceImageView_.lock(); }
    std::shared_ptr<orbis::ui::Label> deviceNameLabel() const { return deviceNameLabel_.lock(); }
    std::shared_ptr<orbis::ui::Label> deviceSNLabel() const { return deviceSNLabel_.lock(); }
    std::shared_ptr<orbis::ui::Label> deviceOSVersionLabel() const { return deviceOSVersionLabel_.lock(); }
    std::shared_ptr<orbis::ui::StackView> horizantalLayoutStack() const { return horizantalLayoutStack_.lock(); }
    const std::shared_ptr<DeviceStatusBadge>& deviceStatusBadge() const { return deviceStatusBadge_; }
    void setDeviceStatusBadge(std::shared_ptr<DeviceStatusBadge> badge) { deviceStatusBadge_ = std::move(badge); }

private:
    friend struct DeviceInfoTableViewCellNib;
    std::weak_ptr<orbis::ui::ImageView> deviceImageView_;
    std::weak_ptr<orbis::ui::Label> deviceNameLabel_;
    std::weak_ptr<orbis::ui::Label> deviceSNLabel_;
    std::weak_ptr<orbis::ui::Label> deviceOSVersionLabel_;
    std::weak_ptr<orbis::ui::StackView> horizantalLayoutStack_;
    std::shared_ptr<DeviceStatusBadge> deviceStatusBadge_;
};

}  // namespace vitrine
