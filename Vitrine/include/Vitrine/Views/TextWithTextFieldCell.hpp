#pragma once
// A table row with a title on the left and a text field filling the rest,
// from its nib ("TextWithTextFieldCell"). Register and dequeue it by class
// through veneer (TableViewRegistration.hpp).

#include <memory>

#include "Orbis/UI/TableViewCell.hpp"

namespace orbis::ui {
class Label;
class TextField;
}  // namespace orbis::ui

namespace vitrine {

class TextWithTextFieldCell : public orbis::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;

    // The outlets; a nib that does not connect them is a fault of the build
    // and ends the process.
    std::shared_ptr<orbis::ui::Label> titleLabel() const;
    std::shared_ptr<orbis::ui::TextField> textField() const;

    // Outlets, set by the nib; not owning.
    std::weak_ptr<orbis::ui::Label> titleLabelOutlet;
    std::weak_ptr<orbis::ui::TextField> textFieldOutlet;
};

}  // namespace vitrine
