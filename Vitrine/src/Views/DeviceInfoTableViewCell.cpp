/*
 * Builds the table cell that shows a device's picture, name, serial number and OS version, with a
 * status badge at the end of the row. Registration comes first: one call enters the builders of
 * both the badge and the cell in the nib registry. The cell's constructor then loads its badge,
 * and build() lays out the remaining views and hands them to the cell as outlets. awakeFromNib()
 * joins the two halves by appending the badge to the row, so it needs the outlets already set.
 */
#include "Vitrine/Views/DeviceInfoTableViewCell.hpp"

#include <stdexcept>

#include "Orbis/UI/Font.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Veneer/NibLoadable.hpp"
#include "Veneer/ViewConstraints.hpp"
#include "Vitrine/Views/DeviceStatusBadge.hpp"

namespace vitrine {

// The cell's nib: the picture, then a column of name, serial number and OS
// version, in one horizontal stack.
struct DeviceInfoTableViewCellNib {
    static std::shared_ptr<orbis::ui::View> build() {
        // The constructor run here loads the badge, so build() itself never creates one.
        auto cell = std::make_shared<DeviceInfoTableViewCell>(orbis::ui::CellStyle::default_,
                                                              veneer::nibName<DeviceInfoTableViewCell>());
        auto image = std::make_shared<orbis::ui::ImageView>();
        image->setContentMode(orbis::ui::ContentMode::scaleAspectFit);
        image->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The picture's box is fixed at 64 by 120, and aspect-fit scaling keeps images of other
        // proportions undistorted inside it.
        image->widthAnchor().constraintEqualToConstant(64)->setActive(true);
        image->heightAnchor().constraintEqualToConstant(120)->setActive(true);
        auto name = std::make_shared<orbis::ui::Label>();
        name->setFont(orbis::ui::Font::systemFont(20, orbis::ui::FontWeight::semibold));
        auto serial = std::make_shared<orbis::ui::Label>();
        serial->setFont(orbis::ui::Font::systemFont(14));
        auto version = std::make_shared<orbis::ui::Label>();
        version->setFont(orbis::ui::Font::systemFont(14));
        auto column = std::make_shared<orbis::ui::StackView>(
            std::vector<std::shared_ptr<orbis::ui::View>>{name, serial, version});
        column->setAxis(orbis::ui::StackView::Axis::vertical);
        column->setSpacing(4);
        auto row = std::make_shared<orbis::ui::StackView>(std::vector<std::shared_ptr<orbis::ui::View>>{image, column});
        row->setAxis(orbis::ui::StackView::Axis::horizontal);
        row->setAlignment(orbis::ui::StackView::Alignment::center);
        row->setSpacing(16);
        cell->contentView()->addSubview(row);
        veneer::constrainToSuperview(*row, 16, -16, 16, -16);
        // These outlets must be set before awakeFromNib() runs, which throws if the row is
        // missing.
        cell->deviceImageView_ = image;
        cell->deviceNameLabel_ = name;
        cell->deviceSNLabel_ = serial;
        cell->deviceOSVersionLabel_ = version;
        cell->horizantalLayoutStack_ = row;
        return cell;
    }
};

void DeviceInfoTableViewCell::registerNibs() {
    // The static's initializer runs once, even with concurrent callers, so repeated calls register
    // nothing twice. It only stores the builders and builds no view, so a badge load that starts
    // here does not re-enter it.
    static const bool registered = [] {
        veneer::NibRegistry::registerNib(veneer::nibName<DeviceStatusBadge>(), &DeviceStatusBadgeNib::build);
        veneer::NibRegistry::registerNib(veneer::nibName<DeviceInfoTableViewCell>(),
                                         &DeviceInfoTableViewCellNib::build);
        return true;
    }();
    (void)registered;
}

DeviceInfoTableViewCell::DeviceInfoTableViewCell(orbis::ui::CellStyle style, std::optional<std::string> reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)), deviceStatusBadge_(DeviceStatusBadge::loadFromNib()) {}

void DeviceInfoTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    auto stack = horizantalLayoutStack();
    if (!stack) throw std::logic_error("DeviceInfoTableViewCell: the nib connects no horizontal stack");
    // Appended last, the badge follows the picture and the text column.
    stack->addArrangedSubview(deviceStatusBadge_);
}

}  // namespace vitrine
