/*
 * Builds a title view with a small subtitle over the title; the container takes the size of the
 * title alone, so the subtitle does not change it.
 */
#include "Vitrine/Utilities/NavigationTitle.hpp"

#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationItem.hpp"

namespace vitrine {

namespace {

std::shared_ptr<orbis::ui::Label> centredLabel(const std::string& text, orbis::ui::Font font) {
    auto label = std::make_shared<orbis::ui::Label>();
    label->setText(text);
    label->setFont(font);
    label->setTextAlignment(orbis::ui::TextAlignment::center);
    label->sizeToFit();
    // Empty text gets no size, whatever sizeToFit() made of it.
    if (text.empty()) label->setFrame({label->frame().origin, {0, 0}});
    return label;
}

}  // namespace

void setTitle(orbis::ui::NavigationItem& item, const std::string& title, const std::string& subtitle) {
    using orbis::ui::Font;
    using orbis::ui::FontWeight;
    auto titleLabel = centredLabel(title, Font::systemFont(17, FontWeight::semibold));
    auto container = std::make_shared<orbis::ui::View>();
    container->addSubview(titleLabel);
    container->setFrame(titleLabel->frame());

    auto subtitleLabel = centredLabel(subtitle, Font::systemFont(12));
    container->addSubview(subtitleLabel);
    orbis::ui::Rect frame = subtitleLabel->frame();
    // Centred on the title and ending at its top edge. A title 100 wide from x 0 and a subtitle 60
    // wide give 50 - 30 = 20; a wider subtitle gets a negative x.
    frame.origin.x = container->frame().midX() - frame.size.width / 2;
    frame.origin.y = titleLabel->frame().minY() - frame.size.height;
    subtitleLabel->setFrame(frame);

    item.setTitleView(container);
}

}  // namespace vitrine
