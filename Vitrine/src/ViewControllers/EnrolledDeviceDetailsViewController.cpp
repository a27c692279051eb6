/*
 * Shows one enrolled device as a grouped table of name and value rows under a header with its
 * picture, its name and, when a status is known, a badge. viewDidLoad turns deviceInfo_ into the
 * row list, then builds and measures the header; the data source methods read that list by row
 * index. The header is assembled in code by a builder registered under the view's nib name, and
 * that builder also fills the outlets used later. Layout passes fit the header to the table's
 * current width.
 */
#include "Vitrine/ViewControllers/EnrolledDeviceDetailsViewController.hpp"

#include <cstdio>

#include "Orbis/UI/Font.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/TableView.hpp"
#include "Orbis/UI/TableViewCell.hpp"
#include "Veneer/NibLoadable.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Service/OtherDevicesService.hpp"
#include "Vitrine/Utilities/SystemInfo.hpp"
#include "Vitrine/Views/DeviceInfoTableViewCell.hpp"
#include "Vitrine/Views/DeviceStatusBadge.hpp"

namespace vitrine {

// Stands in for an archive: it creates the header's subviews, pins them and then sets the outlets.
// The stack is pinned at its top and centre but not at its bottom, so the header gets its height
// from the controller.
struct DeviceDetailsHeaderViewNib {
    static std::shared_ptr<orbis::ui::View> build() {
        auto header = std::make_shared<DeviceDetailsHeaderView>();
        auto image = std::make_shared<orbis::ui::ImageView>();
        image->setContentMode(orbis::ui::ContentMode::scaleAspectFit);
        image->setTranslatesAutoresizingMaskIntoConstraints(false);
        image->heightAnchor().constraintEqualToConstant(120)->setActive(true);
        image->widthAnchor().constraintEqualToConstant(120)->setActive(true);
        auto name = std::make_shared<orbis::ui::Label>();
        name->setFont(orbis::ui::Font::systemFont(22, orbis::ui::FontWeight::semibold));
        name->setTextAlignment(orbis::ui::TextAlignment::center);
        auto stack = std::make_shared<orbis::ui::StackView>(std::vector<std::shared_ptr<orbis::ui::View>>{image, name});
        stack->setAxis(orbis::ui::StackView::Axis::vertical);
        stack->setAlignment(orbis::ui::StackView::Alignment::center);
        stack->setSpacing(4);
        header->addSubview(stack);
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        stack->centerXAnchor().constraintEqualTo(header->centerXAnchor())->setActive(true);
        stack->topAnchor().constraintEqualTo(header->topAnchor(), 16)->setActive(true);
        header->containerStackView_ = stack;
        header->deviceImageView_ = image;
        header->deviceNameLabel_ = name;
        return header;
    }
};

// The builder has to be registered before the load looks it up by name. The function-local static
// does this on the first call and skips it on later ones.
std::shared_ptr<DeviceDetailsHeaderView> DeviceDetailsHeaderView::loadFromNib() {
    static const bool registered = [] {
        veneer::NibRegistry::registerNib(veneer::nibName<DeviceDetailsHeaderView>(),
                                         &DeviceDetailsHeaderViewNib::build);
        return true;
    }();
    (void)registered;
    return veneer::loadFromNib<DeviceDetailsHeaderView>();
}

// Widens the gap below the picture to 12, while the other gaps keep the stack's spacing of 4. Does
// nothing if either outlet is unset.
void DeviceDetailsHeaderView::awakeFromNib() {
    View::awakeFromNib();
    if (auto stack = containerStackView(); stack && deviceImageView()) stack->setCustomSpacing(12, *deviceImageView());
}

EnrolledDeviceDetailsViewController::EnrolledDeviceDetailsViewController(
    vitrinecore::EnrolledDeviceInfo deviceInfo, bool displayingThisDevice,
    std::vector<EnrolledDeviceProperty> propertiesAndValuesToDisplay)
    : TableViewController(orbis::ui::TableView::Style::grouped),
      deviceInfo_(std::move(deviceInfo)),
      properties_(std::move(propertiesAndValuesToDisplay)),
      displayingThisDevice_(displayingThisDevice) {}

namespace {

// Absent, empty and blank text all count as not visible, where blank means spaces and tabs alone.
// A newline counts as visible.
bool hasVisibleText(const std::optional<std::string>& text) {
    return text && text->find_first_not_of(" \t") != std::string::npos;
}

// The value's type must match the pattern, since snprintf cannot check it: callers cast to int for
// %d and to double for %.2f. Output beyond 63 characters is cut to fit the buffer.
std::string format(const char* pattern, auto value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

}  // namespace

// Builds the rows in display order, as cellForRowAt uses the row number as the index. Absent
// optional values become the localized "Not Available", so a row keeps its place even without
// data.
std::vector<EnrolledDeviceProperty> EnrolledDeviceDetailsViewController::buildPropertiesAndValues() const {
    const std::string notAvailable = localized("Not Available");
    const auto text = [&](const std::optional<std::string>& value) { return value.value_or(notAvailable); };
    // For this device, with no record of it in the shared manager, the list shrinks to the two
    // rows that say something useful without one.
    if (displayingThisDevice_ && !OtherDevicesDataManager::shared().thisDeviceInfo()) {
        return {{localized("Serial Number"), deviceInfo_.serialNumber},
                {localized("Software Version"), text(deviceInfo_.productVersion)}};
    }
    // Sizes are divided as floats to keep the fraction. Capacity then drops it and free space
    // keeps two decimals: ratios of 63.9 and 12.346 read "63 GB" and "12.35 GB".
    const float gb = static_cast<float>(gigabyte);
    const auto& d = deviceInfo_;
    return {
        {localized("Serial Number"), d.serialNumber},
        {localized("Part Description"), text(d.partDescription)},
        {localized("Software Version"), text(d.productVersion)},
        {localized("Disk Capacity"),
         d.diskCapacity ? format("%d GB", static_cast<int>(static_cast<float>(*d.diskCapacity) / gb)) : notAvailable},
        {localized("Disk Available"),
         d.diskAvailable ? format("%.2f GB", static_cast<double>(static_cast<float>(*d.diskAvailable) / gb))
                         : notAvailable},
        {localized("Battery"),
         d.batteryCurrentCapacity ? std::to_string(*d.batteryCurrentCapacity) + "%" : notAvailable},
        {localized("IP Address"), text(d.ipAddress)},
        {localized("Bundle"), text(d.bundle)},
        {localized("Language Code"), text(d.languageCode)},
    };
}

void EnrolledDeviceDetailsViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // shared_from_this needs the controller to be owned by a shared_ptr already, so it must be
    // created through make_shared or the like.
    auto self = std::static_pointer_cast<EnrolledDeviceDetailsViewController>(shared_from_this());
    tableView()->setDelegate(self);
    tableView()->setDataSource(self);
    properties_ = buildPropertiesAndValues();

    auto header = DeviceDetailsHeaderView::loadFromNib();
    std::optional<orbis::ui::Image> image;
    // Picks the picture from the most specific text there is: part description, then marketing
    // name, then this device's own model identifier, then a generic image. Blank text is passed
    // over, so a description of "  " falls through to the marketing name.
    if (hasVisibleText(deviceInfo_.partDescription))
        image = DeviceAssetProvider::deviceImageForDescription(*deviceInfo_.partDescription);
    else if (hasVisibleText(deviceInfo_.marketingName))
        image = DeviceAssetProvider::deviceImageForDescription(*deviceInfo_.marketingName);
    else if (displayingThisDevice_)
        image = DeviceAssetProvider::deviceImageForDescription(appDelegate().modelIdentifier());
    else
        image = DeviceAssetProvider::genericDeviceImage();
    header->deviceImageView()->setImage(image);
    header->deviceNameLabel()->setText(deviceInfo_.marketingName);
    // The badge must join the stack before the height is measured below, or the header would be
    // too short for it.
    if (deviceInfo_.deviceIndicatorStatus) {
        auto badge = DeviceStatusBadge::loadFromNib();
        badge->setState(badgeState(deviceInfo_.deviceIndicatorStatus));
        header->containerStackView()->addArrangedSubview(badge);
    }
    // The extra 32 is the 16 the stack is pinned below the header's top plus the same again
    // beneath it. A stack 170 high gives a header of 202.
    const double height = header->containerStackView()->systemLayoutSizeFitting(std::nullopt).height + 32;
    header->setFrame({{0, 0}, {tableView()->bounds().size.width, height}});
    // Gives later fitting passes a height to find, because the stack's own constraints do not
    // reach the header's bottom edge.
    header->heightAnchor().constraintEqualToConstant(height)->setActive(true);
    tableView()->setTableHeaderView(header);
}

// Refits the header once the table has its real width, which may differ from the one seen in
// viewDidLoad.
void EnrolledDeviceDetailsViewController::viewDidLayoutSubviews() {
    TableViewController::viewDidLayoutSubviews();
    auto header = tableView()->tableHeaderView();
    if (!header) return;
    const double height = header->systemLayoutSizeFitting(tableView()->bounds().size.width).height;
    const orbis::ui::Rect wanted{header->frame().origin, {tableView()->bounds().size.width, height}};
    // The comparison ends the cycle: setNeedsLayout asks for another pass, and that pass finds the
    // frame already as wanted and stops. Without it, every pass would request the next.
    if (header->frame() != wanted) {
        header->setFrame(wanted);
        // Setting the header again hands the table the resized view, so the rows can be placed
        // below its new height.
        tableView()->setTableHeaderView(header);
        tableView()->setNeedsLayout();
    }
}

int EnrolledDeviceDetailsViewController::numberOfRowsInSection(orbis::ui::TableView&, int) {
    return static_cast<int>(properties_.size());
}

std::shared_ptr<orbis::ui::TableViewCell> EnrolledDeviceDetailsViewController::cellForRowAt(
    orbis::ui::TableView&, orbis::ui::IndexPath indexPath) {
    // at() throws std::out_of_range for a row beyond the list, so the row count and this lookup
    // must both come from properties_.
    const auto& [name, value] = properties_.at(static_cast<std::size_t>(indexPath.row));
    auto cell = std::make_shared<orbis::ui::TableViewCell>(orbis::ui::CellStyle::value1);
    cell->textLabel()->setText(name);
    cell->detailTextLabel()->setText(value);
    cell->detailTextLabel()->setTextColor(orbis::ui::Color::gray());
    // Long values shrink to as little as half their font size to fit beside the name.
    cell->detailTextLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->detailTextLabel()->setMinimumScaleFactor(0.5);
    return cell;
}

}  // namespace vitrine
