/*
 * Puts a store on the map as an annotation with a title, colour and icon. The shorter make picks
 * the colour and image from the annotation type and passes them to the full one, which creates the
 * shared object. annotationView then builds the marker view for it.
 */
#include "Kerrow/StoreAnnotation.hpp"

#include "Orbis/Bundle.hpp"

namespace kerrow {

orbis::ui::Image annotationImage(StoreAnnotationType type) {
    const char* name = type == StoreAnnotationType::mapPin ? "MapPin" : "Search";
    // The function's own address identifies the bundle that holds this code, so the image is
    // looked up there. If it isn't found, an empty image is used.
    auto bundle = orbis::Bundle::containing(reinterpret_cast<const void*>(&annotationImage));
    return orbis::ui::Image::named(name, bundle).value_or(orbis::ui::Image{});
}

orbis::ui::Color annotationColor(StoreAnnotationType type) {
    return type == StoreAnnotationType::mapPin ? orbis::ui::MarkerAnnotationView::redPinColor()
                                               : orbis::ui::Color::gray();
}

// title_ copies the name before store_ takes over the store by move. Members are initialised in
// the order the class declares them, so title_ must be declared before store_.
StoreAnnotation::StoreAnnotation(Passkey, Store store, StoreAnnotationType annotationType,
                                 orbis::ui::Color backgroundColor, orbis::ui::Image annotationImage,
                                 orbis::ui::LocationCoordinate2D coordinate)
    : title_(store.storeName),
      store_(std::move(store)),
      backgroundColor_(backgroundColor),
      icon_(std::move(annotationImage)),
      annotationType_(annotationType),
      coordinate_(coordinate) {}

// Returns null for a store that lacks either coordinate, so callers must check the result.
std::shared_ptr<StoreAnnotation> StoreAnnotation::make(const Store& store, StoreAnnotationType annotationType) {
    if (!store.latitude || !store.longitude) return nullptr;
    return make(store, annotationType, annotationColor(annotationType), annotationImage(annotationType),
                orbis::ui::LocationCoordinate2D{*store.latitude, *store.longitude});
}

std::shared_ptr<StoreAnnotation> StoreAnnotation::make(Store store, StoreAnnotationType annotationType,
                                                       orbis::ui::Color backgroundColor,
                                                       orbis::ui::Image annotationImage,
                                                       orbis::ui::LocationCoordinate2D coordinate) {
    return std::make_shared<StoreAnnotation>(Passkey{}, std::move(store), annotationType, backgroundColor,
                                             std::move(annotationImage), coordinate);
}

// shared_from_this needs an object owned by a shared_ptr, which the make functions provide.
std::shared_ptr<orbis::ui::MarkerAnnotationView> StoreAnnotation::annotationView() {
    auto view = std::make_shared<orbis::ui::MarkerAnnotationView>(shared_from_this(), std::string(reuseIdentifier));
    view->setCanShowCallout(true);
    view->setClusteringIdentifier(orbis::ui::MapView::defaultClusterAnnotationViewReuseIdentifier);
    return view;
}

}  // namespace kerrow
