/*
 * Registers a builder for a cell with a title beside a text field, and gives checked access to
 * both views. The builder places the views in the content view and stores them as weak outlets,
 * which the accessors later lock. An outlet that cannot be locked ends the process with a message
 * naming it, so callers never receive null.
 */
#include "Vitrine/Views/TextWithTextFieldCell.hpp"

#include <cstdio>
#include <cstdlib>

#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Veneer/NibLoadable.hpp"

namespace vitrine {

namespace {

// Serves both outlets, whatever their view type. The returned shared pointer keeps the view alive
// while the caller holds it.
template <class T>
std::shared_ptr<T> connected(const std::weak_ptr<T>& outlet, const char* name) {
    if (auto view = outlet.lock()) return view;
    std::fprintf(stderr, "TextWithTextFieldCell: outlet %s is not connected\n", name);
    std::abort();
}

// The nib: title 16 pt from the leading edge, 120 pt wide; the field from 8 pt
// after it to 16 pt before the trailing edge.
const bool nibRegistered = [] {
    veneer::NibRegistry::registerNib("TextWithTextFieldCell", [] {
        auto cell = std::make_shared<TextWithTextFieldCell>(orbis::ui::CellStyle::default_,
                                                            std::optional<std::string>("TextWithTextFieldCell"));
        auto title = std::make_shared<orbis::ui::Label>();
        auto field = std::make_shared<orbis::ui::TextField>();
        auto& content = *cell->contentView();
        content.addSubview(title);
        content.addSubview(field);
        // The casts give the list a single element type, since Label* and TextField* would not
        // deduce to one.
        for (auto* view : {static_cast<orbis::ui::View*>(title.get()), static_cast<orbis::ui::View*>(field.get())}) {
            view->setTranslatesAutoresizingMaskIntoConstraints(false);
            view->topAnchor().constraintEqualTo(content.topAnchor(), 8)->setActive(true);
            view->bottomAnchor().constraintEqualTo(content.bottomAnchor(), -8)->setActive(true);
        }
        title->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 16)->setActive(true);
        title->widthAnchor().constraintEqualToConstant(120)->setActive(true);
        field->leadingAnchor().constraintEqualTo(title->trailingAnchor(), 8)->setActive(true);
        field->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -16)->setActive(true);
        // The outlets own nothing; the content view keeps the title and field alive after the
        // local pointers go.
        cell->titleLabelOutlet = title;
        cell->textFieldOutlet = field;
        return cell;
    });
    return true;
}();

}  // namespace

std::shared_ptr<orbis::ui::Label> TextWithTextFieldCell::titleLabel() const {
    (void)nibRegistered;
    return connected(titleLabelOutlet, "titleLabel");
}

std::shared_ptr<orbis::ui::TextField> TextWithTextFieldCell::textField() const {
    return connected(textFieldOutlet, "textField");
}

}  // namespace vitrine
