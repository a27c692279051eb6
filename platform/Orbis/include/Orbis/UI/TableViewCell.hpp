#pragma once
// A row of a table view: a content view holding either the style's standard
// labels (text; detail text for the value and subtitle styles) and image view,
// or custom subviews; an accessory at the trailing edge; selected and
// highlighted states; a reuse identifier.

#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {

// `default_` is the platform's default style (one text label).
enum class CellStyle { default_, value1, value2, subtitle };
enum class CellAccessoryType { none, disclosureIndicator, detailDisclosureButton, checkmark, detailButton };
enum class CellSelectionStyle { none, blue, gray, default_ };
enum class CellEditingStyle { none, delete_, insert };

class TableViewCell : public View {
public:
    explicit TableViewCell(CellStyle style = CellStyle::default_, std::optional<std::string> reuseIdentifier = {});

    CellStyle style() const { return style_; }
    const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    // Nothing for the default style.
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    // Nothing for the value2 style.
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    CellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(CellAccessoryType type);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    CellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(CellAccessoryType type) { editingAccessoryType_ = type; }
    CellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(CellSelectionStyle style) { selectionStyle_ = style; }
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets insets) { separatorInset_ = insets; }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    // Called when the table hands the cell out again; resets transient state.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    // At least 44 points for the standard styles; custom content by its constraints.
    Size systemLayoutSizeFitting(std::optional<double> targetWidth) const override;
    std::optional<std::string> textContent() const override;
    std::optional<std::string> accessibilityLabel() const override;
    AccessibilityTraits accessibilityTraits() const override;

    static constexpr double standardHeight = 44;

private:
    double accessoryWidth() const;

    CellStyle style_;
    std::optional<std::string> reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    CellAccessoryType accessoryType_ = CellAccessoryType::none;
    std::shared_ptr<View> accessoryView_;
    CellAccessoryType editingAccessoryType_ = CellAccessoryType::none;
    CellSelectionStyle selectionStyle_ = CellSelectionStyle::default_;
    EdgeInsets separatorInset_{0, 16, 0, 0};
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
};

// A section header or footer view, reusable by identifier.
class TableViewHeaderFooterView : public View {
public:
    explicit TableViewHeaderFooterView(std::optional<std::string> reuseIdentifier = {});

    const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    Size systemLayoutSizeFitting(std::optional<double> targetWidth) const override;
    std::optional<std::string> textContent() const override { return textLabel_->text(); }

private:
    std::optional<std::string> reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
};

}  // namespace orbis::ui
