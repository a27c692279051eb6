#pragma once
// The two Wi-Fi join screens and the row of a scanned-network list:
//
//   OtherWiFiViewController     "Other Network": a name and a password typed in
//   WiFiPasswordViewController  the password of one network a scan found
//   NetworkTableCell            a scanned network's row, from its nib
//
// Both screens hand the name and the password to WiFiController::joinWifi,
// which shows the progress and the outcome. Main thread only.

#include <memory>
#include <vector>

#include "Airlink/Airlink.hpp"
#include "Orbis/UI/TableViewController.hpp"
#include "Orbis/UI/TextField.hpp"

namespace orbis::ui {
class ImageView;
class Label;
class StackView;
}  // namespace orbis::ui

namespace vitrine {

class OtherWiFiViewController final : public orbis::ui::TableViewController, public orbis::ui::TextFieldDelegate {
public:
    enum class OtherSection { wifiName, wifiPassword };

    OtherWiFiViewController();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    int numberOfSections(orbis::ui::TableView&) override { return static_cast<int>(sections.size()); }
    int numberOfRowsInSection(orbis::ui::TableView&, int) override { return 1; }
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;
    bool textFieldShouldReturn(orbis::ui::TextField&) override;

    // The "Join" button and the return key of either field.
    void joinPressed();

    const std::vector<OtherSection> sections{OtherSection::wifiName, OtherSection::wifiPassword};
    std::shared_ptr<orbis::ui::TextField> wifiNameTextField;
    std::shared_ptr<orbis::ui::TextField> wifiPasswordTextField;
};

class WiFiPasswordViewController final : public orbis::ui::TableViewController, public orbis::ui::TextFieldDelegate {
public:
    explicit WiFiPasswordViewController(airlink::Network network);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    int numberOfRowsInSection(orbis::ui::TableView&, int) override { return 1; }
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;
    bool textFieldShouldReturn(orbis::ui::TextField&) override;

    // The "Join" button and the return key of the field.
    void joinPressed();

    const airlink::Network network;
    std::shared_ptr<orbis::ui::TextField> passwordTextField;
};

class NetworkTableCell final : public orbis::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;

    // Outlets, set by the nib; not owning. The cell fills none of them.
    std::weak_ptr<orbis::ui::ImageView> checkImageView;
    std::weak_ptr<orbis::ui::Label> wifiNameLabel;
    std::weak_ptr<orbis::ui::ImageView> protectionImageView;
    std::weak_ptr<orbis::ui::ImageView> strengthImageView;
    std::weak_ptr<orbis::ui::ImageView> hotspotImageView;
    std::weak_ptr<orbis::ui::StackView> networkSymbols;

    static void registerNib();
};

}  // namespace vitrine
