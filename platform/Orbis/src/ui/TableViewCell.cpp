/*
 * Builds table cells and section header or footer views and positions their standard labels by
 * hand. In a cell, contentView_ gives up width to the accessory, and the labels are then placed
 * inside it according to the style. The fitting methods repeat the margins used in layout to
 * report a height, so the numbers in both must change together. Cells whose content view holds
 * constraint-managed subviews are measured through that view instead.
 */
#include "Orbis/UI/TableViewCell.hpp"

#include <algorithm>

namespace orbis::ui {

TableViewCell::TableViewCell(CellStyle style, std::optional<std::string> reuseIdentifier)
    : View(Rect{0, 0, 320, standardHeight}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = std::make_shared<View>(bounds());
    // These margins match the arithmetic in systemLayoutSizeFitting: 16 + 16 gives its 32 and 11 +
    // 11 its 22.
    contentView_->setLayoutMargins({11, 16, 11, 16});
    addSubview(contentView_);
    textLabel_ = std::make_shared<Label>();
    // The labels are hidden from accessibility because the cell is itself the element and joins
    // their texts in accessibilityLabel.
    textLabel_->setIsAccessibilityElement(false);
    contentView_->addSubview(textLabel_);
    // The default style has no detail label and value2 has no image view, so those pointers stay
    // null and shared code must test them.
    if (style != CellStyle::default_) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setIsAccessibilityElement(false);
        detailTextLabel_->setTextColor(style == CellStyle::subtitle ? Color::label() : Color::secondaryLabel());
        if (style == CellStyle::subtitle) detailTextLabel_->setFont(Font::preferredFont(TextStyle::subheadline));
        if (style == CellStyle::value1) detailTextLabel_->setTextAlignment(TextAlignment::right);
        contentView_->addSubview(detailTextLabel_);
    }
    if (style != CellStyle::value2) {
        imageView_ = std::make_shared<ImageView>();
        contentView_->addSubview(imageView_);
    }
    if (style == CellStyle::value2) {
        textLabel_->setTextAlignment(TextAlignment::right);
        textLabel_->setFont(Font::preferredFont(TextStyle::footnote));
    }
    setIsAccessibilityElement(true);
    setBackgroundColor(Color::systemBackground());
}

void TableViewCell::setAccessoryType(CellAccessoryType type) {
    accessoryType_ = type;
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
}

void TableViewCell::setEditing(bool editing, bool) {
    editing_ = editing;
    setNeedsLayout();
}

// Clears only the state flags. Texts, image and accessory stay as they were, so the code that
// configures a recycled cell has to set them again.
void TableViewCell::prepareForReuse() {
    selected_ = false;
    highlighted_ = false;
    editing_ = false;
}

double TableViewCell::accessoryWidth() const {
    // A custom view takes priority over the accessory type and adds a 16 point edge margin. A view
    // 50 wide reserves 66, which leaves 254 of a 320 wide cell for the content.
    if (accessoryView_) return accessoryView_->sizeThatFits({}).width + 16;
    return accessoryType_ == CellAccessoryType::none ? 0 : 38;
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    double accessory = accessoryWidth();
    contentView_->setFrame({0, 0, std::max(0.0, b.width() - accessory), b.height()});
    if (accessoryView_) {
        Size size = accessoryView_->sizeThatFits({});
        accessoryView_->setFrame(
            {b.width() - 16 - size.width, (b.height() - size.height) / 2, size.width, size.height});
    }
    Rect content = contentView_->bounds();
    double x = 16;
    double right = content.width() - 16;
    // Text moves right only if there is an image to show: one 40 wide makes it start at 16 + 40 +
    // 16 = 72.
    if (imageView_ && imageView_->image()) {
        Size size = imageView_->image()->size();
        imageView_->setFrame({x, (content.height() - size.height) / 2, size.width, size.height});
        x += size.width + 16;
    }
    double width = std::max(0.0, right - x);
    Size text = textLabel_->sizeThatFits({width, 0});
    switch (style_) {
        case CellStyle::default_:
            textLabel_->setFrame({x, (content.height() - text.height) / 2, width, text.height});
            break;
        case CellStyle::value1: {
            Size detail = detailTextLabel_->sizeThatFits({width, 0});
            double textWidth = std::min(text.width, width);
            textLabel_->setFrame({x, (content.height() - text.height) / 2, textWidth, text.height});
            // The title is served first and the detail gets what is left after an 8 point gap. In
            // a width of 288, a title of 200 cuts a detail of 100 down to 80. The detail is then
            // set against the right edge.
            double detailWidth = std::min(detail.width, std::max(0.0, width - textWidth - 8));
            detailTextLabel_->setFrame(
                {right - detailWidth, (content.height() - detail.height) / 2, detailWidth, detail.height});
            break;
        }
        case CellStyle::value2: {
            // The title column takes a third of the width, at most 67. A width of 288 gives 67,
            // and a width of 150 gives 50.
            double column = std::min(67.0, width / 3);
            textLabel_->setFrame({x, (content.height() - text.height) / 2, column, text.height});
            Size detail = detailTextLabel_->sizeThatFits({width - column - 6, 0});
            detailTextLabel_->setFrame({x + column + 6, (content.height() - detail.height) / 2,
                                        std::max(0.0, width - column - 6), detail.height});
            break;
        }
        case CellStyle::subtitle: {
            Size detail = detailTextLabel_->sizeThatFits({width, 0});
            // Centres the two labels as one block: heights 20 and 18 in a cell 60 high start at
            // 11.
            double top = (content.height() - text.height - detail.height) / 2;
            textLabel_->setFrame({x, top, width, text.height});
            detailTextLabel_->setFrame({x, top + text.height, width, detail.height});
            break;
        }
    }
    // Called last, after the frames above have been assigned.
    View::layoutSubviews();
}

Size TableViewCell::systemLayoutSizeFitting(std::optional<double> targetWidth) const {
    double width = targetWidth.value_or(bounds().width());
    double contentWidth = std::max(0.0, width - accessoryWidth());
    // A subview that has switched off autoresizing translation marks the content as laid out by
    // constraints, so the standard labels no longer decide the height.
    bool custom = std::any_of(contentView_->subviews().begin(), contentView_->subviews().end(),
                              [](auto& v) { return !v->translatesAutoresizingMaskIntoConstraints(); });
    if (custom) {
        double height = contentView_->systemLayoutSizeFitting(contentWidth).height;
        // Constraints that yield no height fall back to the standard one, so the row stays
        // visible.
        return {width, height > 0 ? height : standardHeight};
    }
    double available = std::max(0.0, contentWidth - 32);
    double text = textLabel_->sizeThatFits({available, 0}).height;
    double detail = detailTextLabel_ ? detailTextLabel_->sizeThatFits({available, 0}).height : 0;
    // Subtitle labels are stacked, so their heights add up; otherwise the taller label decides.
    // Heights 20 and 18 give 38 + 22 = 60 for subtitle, subject to the standard minimum.
    double content = style_ == CellStyle::subtitle ? text + detail : std::max(text, detail);
    return {width, std::max(standardHeight, content + 22)};
}

std::optional<std::string> TableViewCell::textContent() const {
    return textLabel_->text();
}

std::optional<std::string> TableViewCell::accessibilityLabel() const {
    // An explicitly set label wins. Otherwise the non-empty texts are joined, so a title "Wi-Fi"
    // with detail "On" reads "Wi-Fi, On".
    if (auto label = View::accessibilityLabel()) return label;
    std::string joined;
    for (const auto* label : {&textLabel_, &detailTextLabel_}) {
        if (!*label || !(*label)->text() || (*label)->text()->empty()) continue;
        if (!joined.empty()) joined += ", ";
        joined += *(*label)->text();
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

AccessibilityTraits TableViewCell::accessibilityTraits() const {
    AccessibilityTraits traits = View::accessibilityTraits();
    // Derived from selected_ on each call, so setSelected has no stored traits to keep in step.
    if (selected_) traits.insert(AccessibilityTrait::selected);
    return traits;
}

TableViewHeaderFooterView::TableViewHeaderFooterView(std::optional<std::string> reuseIdentifier)
    : View(Rect{0, 0, 320, 28}), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = std::make_shared<View>(bounds());
    addSubview(contentView_);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::preferredFont(TextStyle::footnote));
    textLabel_->setTextColor(Color::secondaryLabel());
    textLabel_->setNumberOfLines(0);
    textLabel_->setAccessibilityTraits(AccessibilityTrait::header);
    contentView_->addSubview(textLabel_);
    detailTextLabel_ = std::make_shared<Label>();
    contentView_->addSubview(detailTextLabel_);
}

void TableViewHeaderFooterView::layoutSubviews() {
    contentView_->setFrame(bounds());
    Rect area = bounds().inset({6, 16, 6, 16});
    Size text = textLabel_->sizeThatFits({area.width(), 0});
    // Sets the text against the bottom margin: in a view 40 high, a 16 point text starts at 40 - 6
    // - 16 = 18.
    textLabel_->setFrame({area.minX(), area.maxY() - text.height, area.width(), text.height});
    View::layoutSubviews();
}

Size TableViewHeaderFooterView::systemLayoutSizeFitting(std::optional<double> targetWidth) const {
    double width = targetWidth.value_or(bounds().width());
    double text = textLabel_->sizeThatFits({std::max(0.0, width - 32), 0}).height;
    // The 32 and 12 are the side and vertical insets of layoutSubviews added up. A text 30 high
    // gives 42, while one of 16 stays at the minimum of 28.
    return {width, std::max(28.0, text + 12)};
}

}  // namespace orbis::ui
