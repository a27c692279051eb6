/*
 * Keeps titles, colours and images in tables by control state and picks from them for the state
 * asked about. The setters take a state, the getters read for a given one, and the current getters
 * pass the live state() inherited from Control. The enabled, selected and highlighted setters are
 * overridden, so a change of any of these flags passes through this class.
 */
#pragma once
// A button: a control with a title and an image per control state (normal,
// highlighted, disabled, selected), shown by its title label and image view.
// A state without its own title or colour falls back to the normal state's.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/Control.hpp"
#include "Orbis/UI/Image.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"

namespace orbis::ui {

enum class ButtonType { custom, system, detailDisclosure, infoLight, infoDark, contactAdd, close };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::system);
    explicit Button(Rect frame);

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, ControlState state = {});
    std::optional<std::string> title(ControlState state = {}) const;
    // Asks with the live state, whereas title() without an argument asks for the normal state even
    // while the button is disabled or selected.
    std::optional<std::string> currentTitle() const { return title(state()); }
    void setTitleColor(std::optional<Color> color, ControlState state = {});
    // Not optional, unlike the title and image getters: a caller gets a colour even when none was
    // set.
    Color titleColor(ControlState state = {}) const;
    void setImage(std::optional<Image> image, ControlState state = {});
    std::optional<Image> image(ControlState state = {}) const;
    std::optional<Image> currentImage() const { return image(state()); }

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets insets);

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;

    Size intrinsicContentSize() const override;
    // The offered size is ignored, so the answer can be larger than the space available.
    Size sizeThatFits(Size) const override { return intrinsicContentSize(); }
    void layoutSubviews() override;
    std::optional<std::string> textContent() const override { return currentTitle(); }
    std::optional<std::string> accessibilityLabel() const override;

private:
    void refresh();
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& table, ControlState state);

    ButtonType type_;
    // Keys are state bits: highlighted is 1 and selected is 4, so both together make 5, a separate
    // entry.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image> images_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_;
};

}  // namespace orbis::ui
