#pragma once
// A device's status as a coloured badge with a word ("Online", "Offline",
// "Out of Date"), with a spinning indicator while the device list loads; and
// the outline picture for a device description. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/Image.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {
class ActivityIndicatorView;
class Label;
}  // namespace orbis::ui

namespace vitrine {

enum class BadgeState { hidden, offline, caution, online };

// 0 offline, 1 online, 2 caution; anything else or nothing: hidden.
BadgeState badgeState(std::optional<std::int64_t> indicatorStatus);

// Builds the badge's nib (subviews and outlets).
struct DeviceStatusBadgeNib {
    static std::shared_ptr<orbis::ui::View> build();
};

class DeviceStatusBadge : public orbis::ui::View {
public:
    DeviceStatusBadge();

    // The badge from its nib (subviews and outlets connected).
    static std::shared_ptr<DeviceStatusBadge> loadFromNib();

    BadgeState state() const { return state_; }
    void setState(BadgeState state);
    bool isLoading() const { return isLoading_; }
    void setLoading(bool loading);

    std::shared_ptr<orbis::ui::View> badge() const { return badge_.lock(); }
    std::shared_ptr<orbis::ui::Label> deviceStatusLabel() const { return deviceStatusLabel_.lock(); }
    std::shared_ptr<orbis::ui::ActivityIndicatorView> activityIndicator() const { return activityIndicator_.lock(); }

    // How often the appearance was brought up to date (for tests).
    int appearanceUpdates() const { return appearanceUpdates_; }

    virtual void updateAppearance();
    void layoutSubviews() override;

private:
    friend struct DeviceStatusBadgeNib;
    std::weak_ptr<orbis::ui::View> badge_;
    std::weak_ptr<orbis::ui::Label> deviceStatusLabel_;
    std::weak_ptr<orbis::ui::ActivityIndicatorView> activityIndicator_;
    BadgeState state_ = BadgeState::hidden;
    bool isLoading_ = false;
    int appearanceUpdates_ = 0;
};

class DeviceAssetProvider {
public:
    DeviceAssetProvider() = delete;
    // The outline picture whose match word ("handix", "tablix", "pockix",
    // "wristix") occurs in the description, in any letter case; else the
    // generic one. Nothing only when the application's pictures are missing.
    static std::optional<orbis::ui::Image> deviceImageForDescription(const std::string& description);
    static std::optional<orbis::ui::Image> genericDeviceImage();
    // The picture's resource name the description maps to.
    static std::string deviceImageNameForDescription(const std::string& description);
};

}  // namespace vitrine
