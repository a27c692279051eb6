// The two small nib cells of the menu's screens.
#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Veneer/NibLoadable.hpp"
#include "Veneer/ViewConstraints.hpp"
#include "Vitrine/Views/TextWithTextFieldCell.hpp"
#include "Vitrine/Views/TitleMessageTableViewCell.hpp"

namespace vitrine {

namespace {

using namespace orbis::ui;

// Title, message and a hidden button, one under the other.
std::shared_ptr<View> makeTitleMessageNib() {
    // The reuse identifier is the same string under which the builder is registered below, so keep
    // the two in step.
    auto cell =
        std::make_shared<TitleMessageTableViewCell>(CellStyle::default_, std::string("TitleMessageTableViewCell"));
    auto title = std::make_shared<Label>();
    title->setFont(Font::systemFont(17, FontWeight::semibold));
    auto message = std::make_shared<Label>();
    // Zero lifts the line limit, so a long message wraps over as many lines as it needs.
    message->setNumberOfLines(0);
    auto button = std::make_shared<Button>(ButtonType::system);
    // The button starts hidden, so a cell that needs an action has to reveal it after loading.
    button->setHidden(true);
    auto stack = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{title, message, button});
    stack->setAxis(StackView::Axis::vertical);
    stack->setSpacing(8);
    stack->setAlignment(StackView::Alignment::leading);
    cell->contentView()->addSubview(stack);
    veneer::constrainToSuperviewMargins(*stack);
    // Mind the argument order: the stack comes before the button, although the button is the last
    // view inside the stack.
    cell->connect(title, message, stack, button);
    return cell;
}

// Title on the left, the field filling the rest.
std::shared_ptr<View> makeTextFieldNib() {
    // As with the title and message cell, the identifier repeats the registered name.
    auto cell = std::make_shared<TextWithTextFieldCell>(CellStyle::default_, std::string("TextWithTextFieldCell"));
    auto title = std::make_shared<Label>();
    auto field = std::make_shared<TextField>();
    field->setBorderStyle(TextField::BorderStyle::roundedRect);
    auto stack = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{title, field});
    // No axis is set for this stack, so the side-by-side layout rests on the stack view's default.
    stack->setSpacing(16);
    stack->setAlignment(StackView::Alignment::center);
    cell->contentView()->addSubview(stack);
    veneer::constrainToSuperviewMargins(*stack);
    // Only the title and field are handed over. The stack is reachable through the content view
    // alone.
    cell->connect(title, field);
    return cell;
}

// Registration happens while this translation unit's statics are initialized, with no call from
// elsewhere. The constant exists just to run the lambda, hence maybe_unused. Only function
// pointers are stored, so no view is created at that time.
[[maybe_unused]] const bool nibsRegistered = [] {
    veneer::NibRegistry::registerNib("TitleMessageTableViewCell", makeTitleMessageNib);
    veneer::NibRegistry::registerNib("TextWithTextFieldCell", makeTextFieldNib);
    return true;
}();

}  // namespace

// Leaves the outlets unset; they are filled by connect(), which the builder calls once the views
// are in place.
TitleMessageTableViewCell::TitleMessageTableViewCell(CellStyle style, std::optional<std::string> reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {}

// Replaces all four outlets together and adds nothing to the view tree, so the caller must already
// have placed the views.
void TitleMessageTableViewCell::connect(std::shared_ptr<Label> titleLabel, std::shared_ptr<Label> messageLabel,
                                        std::shared_ptr<StackView> contentStackView,
                                        std::shared_ptr<Button> actionButton) {
    titleLabel_ = titleLabel;
    messageLabel_ = messageLabel;
    contentStackView_ = contentStackView;
    actionButton_ = actionButton;
}

TextWithTextFieldCell::TextWithTextFieldCell(CellStyle style, std::optional<std::string> reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {}

// Same contract as the other cell's connect(): it records the views but does not insert them.
void TextWithTextFieldCell::connect(std::shared_ptr<Label> titleLabel, std::shared_ptr<TextField> textField) {
    titleLabel_ = titleLabel;
    textField_ = textField;
}

}  // namespace vitrine
