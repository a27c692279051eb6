/*
 * Draws a small status pill with an optional activity indicator, and picks the picture name that
 * suits a device description. A numeric status becomes a BadgeState through badgeState(), while
 * setState() and setLoading() record their change and pass it to updateAppearance(), where both
 * are turned into colours, text and visibility. Layout passes run the same update, so what is
 * shown follows the stored state and loading flag. The image lookup is independent of the badge
 * and works on the description text alone.
 */
#include "Vitrine/Views/DeviceStatusBadge.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "Orbis/Bundle.hpp"
#include "Orbis/UI/ActivityIndicatorView.hpp"
#include "Orbis/UI/Font.hpp"
#include "Orbis/UI/Label.hpp"
#include "Veneer/Colors.hpp"
#include "Veneer/NibLoadable.hpp"
#include "Vitrine/Utilities/SystemInfo.hpp"
#include "Vitrine/Views/DeviceInfoTableViewCell.hpp"

namespace vitrine {

// A missing status and a number outside 0 to 2 both give hidden: 1 yields online, while 3 or -1
// yields hidden.
BadgeState badgeState(std::optional<std::int64_t> indicatorStatus) {
    if (!indicatorStatus) return BadgeState::hidden;
    switch (*indicatorStatus) {
        case 0:
            return BadgeState::offline;
        case 1:
            return BadgeState::online;
        case 2:
            return BadgeState::caution;
        default:
            return BadgeState::hidden;
    }
}

// The badge's nib: a rounded body holding the word, and the indicator beside it.
std::shared_ptr<orbis::ui::View> DeviceStatusBadgeNib::build() {
    {
        // The body spans x 0 to 72 and the indicator 76 to 96, which leaves a gap of 4 and fills
        // the badge's width of 96. Inside the body the label runs from 8 to 64, with 8 free on
        // each side.
        auto badge = std::make_shared<DeviceStatusBadge>();
        badge->setFrame({{0, 0}, {96, 24}});
        auto body = std::make_shared<orbis::ui::View>(orbis::ui::Rect{{0, 0}, {72, 24}});
        auto label = std::make_shared<orbis::ui::Label>(orbis::ui::Rect{{8, 0}, {56, 24}});
        label->setFont(orbis::ui::Font::systemFont(12, orbis::ui::FontWeight::semibold));
        label->setTextColor(orbis::ui::Color::white());
        label->setTextAlignment(orbis::ui::TextAlignment::center);
        body->addSubview(label);
        auto indicator = std::make_shared<orbis::ui::ActivityIndicatorView>();
        indicator->setFrame({{76, 2}, {20, 20}});
        // Stopping must not hide the indicator by itself, since updateAppearance() sets its
        // visibility from isLoading_.
        indicator->setHidesWhenStopped(false);
        badge->addSubview(body);
        badge->addSubview(indicator);
        badge->badge_ = body;
        badge->deviceStatusLabel_ = label;
        badge->activityIndicator_ = indicator;
        return badge;
    }
}

DeviceStatusBadge::DeviceStatusBadge() = default;

std::shared_ptr<DeviceStatusBadge> DeviceStatusBadge::loadFromNib() {
    // The badge's builder is registered together with the cell's, so this has to come before the
    // lookup by nib name.
    DeviceInfoTableViewCell::registerNibs();
    return veneer::loadFromNib<DeviceStatusBadge>();
}

void DeviceStatusBadge::setState(BadgeState state) {
    // An unchanged state costs no redraw. setLoading() has the same guard.
    if (state == state_) return;
    state_ = state;
    updateAppearance();
}

void DeviceStatusBadge::setLoading(bool loading) {
    if (loading == isLoading_) return;
    isLoading_ = loading;
    updateAppearance();
}

void DeviceStatusBadge::updateAppearance() {
    // Counts calls, including those that return early below because a view is missing.
    ++appearanceUpdates_;
    auto body = badge();
    auto label = deviceStatusLabel();
    auto indicator = activityIndicator();
    if (!body || !label || !indicator) return;  // not from the nib: nothing to show
    // Each view's visibility is set once: a passing change would ask for
    // another layout pass, and layoutSubviews() comes back here.
    const bool hidden = state_ == BadgeState::hidden;
    label->setHidden(hidden);
    body->setHidden(hidden);
    // The indicator depends on loading alone, so a hidden badge can still show it spinning.
    indicator->setHidden(!isLoading_);
    switch (state_) {
        // Colour and text keep their earlier values here, as the body and label are hidden anyway.
        case BadgeState::hidden:
            break;
        case BadgeState::offline:
            body->setBackgroundColor(veneer::keldaRed());
            label->setText(localized("Offline"));
            break;
        case BadgeState::caution:
            body->setBackgroundColor(veneer::keldaYellow());
            label->setText(localized("Out of Date"));
            break;
        case BadgeState::online:
            body->setBackgroundColor(veneer::keldaGreen());
            label->setText(localized("Online"));
            break;
    }
    if (isLoading_) {
        indicator->startAnimating();
    } else {
        indicator->stopAnimating();
    }
}

void DeviceStatusBadge::layoutSubviews() {
    View::layoutSubviews();
    if (auto body = badge()) body->layer().cornerRadius = body->bounds().size.width / 2;
    // Goes straight to the update, past the equality checks of the setters, so an unchanged state
    // is applied again on each layout pass.
    updateAppearance();
}

namespace {

// Searched from top to bottom, and the first word found wins. The words must stay in lower case
// because they are compared with a lowercased description.
constexpr std::array<std::pair<const char*, const char*>, 4> deviceImages{{
    {"handix", "Handix-Outline"},
    {"tablix", "Tablix-Outline"},
    {"pockix", "Handix-Outline"},
    {"wristix", "Wristix-Outline"},
}};
constexpr const char* genericImageName = "GenericDeviceIcon";

std::string lowercased(std::string text) {
    // Taking the character as unsigned char keeps std::tolower within its defined range for bytes
    // above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

// Matches anywhere in the text and in either case: "My Tablix 2" is lowered to "my tablix 2",
// contains "tablix" and gives "Tablix-Outline". An empty description matches no word and gets the
// generic name.
std::string DeviceAssetProvider::deviceImageNameForDescription(const std::string& description) {
    const std::string lower = lowercased(description);
    for (const auto& [word, image] : deviceImages)
        if (lower.find(word) != std::string::npos) return image;
    return genericImageName;
}

std::optional<orbis::ui::Image> DeviceAssetProvider::deviceImageForDescription(const std::string& description) {
    return orbis::ui::Image::named(deviceImageNameForDescription(description), orbis::Bundle::main());
}

std::optional<orbis::ui::Image> DeviceAssetProvider::genericDeviceImage() {
    return orbis::ui::Image::named(genericImageName, orbis::Bundle::main());
}

}  // namespace vitrine
