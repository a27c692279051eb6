/*
 * Puts a named network location on the map, with a fixed blue tint and a "WiFi" icon. Objects are
 * created through make, and annotationView builds the marker view from the stored colour and icon.
 */
#include "Kerrow/TestLocationAnnotation.hpp"

#include "Orbis/Bundle.hpp"

namespace kerrow {

// The address of make identifies the bundle that holds this code and so the icon. A missing icon
// becomes an empty image.
TestLocationAnnotation::TestLocationAnnotation(Passkey, std::string networkName,
                                               orbis::ui::LocationCoordinate2D location)
    : title_(std::move(networkName)),
      backgroundColor_(orbis::ui::Color::rgb(0.0f, 0.4793452f, 0.9990863f, 1.0f)),
      icon_(orbis::ui::Image::named(
                "WiFi", orbis::Bundle::containing(reinterpret_cast<const void*>(&TestLocationAnnotation::make)))
                .value_or(orbis::ui::Image{})),
      coordinate_(location) {}

std::shared_ptr<TestLocationAnnotation> TestLocationAnnotation::make(std::string networkName,
                                                                     orbis::ui::LocationCoordinate2D location) {
    return std::make_shared<TestLocationAnnotation>(Passkey{}, std::move(networkName), location);
}

// Needs an object owned by a shared_ptr, as make returns, because the view is given
// shared_from_this().
std::shared_ptr<orbis::ui::MarkerAnnotationView> TestLocationAnnotation::annotationView() {
    auto view = std::make_shared<orbis::ui::MarkerAnnotationView>(shared_from_this(), std::string(reuseIdentifier));
    view->setMarkerTintColor(backgroundColor_);
    view->setGlyphImage(icon_);
    return view;
}

}  // namespace kerrow
