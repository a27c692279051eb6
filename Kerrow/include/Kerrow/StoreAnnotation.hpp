#pragma once
// A store on the results map: titled with the store's name, drawn as a marker
// that clusters with the other store markers. Immutable; made with make().

#include <memory>
#include <optional>
#include <string>

#include "Kerrow/Store.hpp"
#include "Orbis/UI/Image.hpp"
#include "Orbis/UI/MapView.hpp"

namespace kerrow {

enum class StoreAnnotationType { mapPin, search };

// "MapPin" or "Search" from this library's bundle; the empty image when missing.
orbis::ui::Image annotationImage(StoreAnnotationType type);
// The map's red pin colour, or the standard grey.
orbis::ui::Color annotationColor(StoreAnnotationType type);

class StoreAnnotation : public orbis::ui::MapAnnotation, public std::enable_shared_from_this<StoreAnnotation> {
    struct Passkey {};

public:
    static constexpr const char* reuseIdentifier = "kStoreAnnotationIdentifier";

    // Nothing unless the store has both a latitude and a longitude.
    static std::shared_ptr<StoreAnnotation> make(const Store& store, StoreAnnotationType annotationType);
    static std::shared_ptr<StoreAnnotation> make(Store store, StoreAnnotationType annotationType,
                                                 orbis::ui::Color backgroundColor, orbis::ui::Image annotationImage,
                                                 orbis::ui::LocationCoordinate2D coordinate);
    StoreAnnotation(Passkey, Store store, StoreAnnotationType annotationType, orbis::ui::Color backgroundColor,
                    orbis::ui::Image annotationImage, orbis::ui::LocationCoordinate2D coordinate);

    std::optional<std::string> title() const override { return title_; }
    orbis::ui::LocationCoordinate2D coordinate() const override { return coordinate_; }
    const Store& store() const { return store_; }
    const orbis::ui::Color& backgroundColor() const { return backgroundColor_; }
    const orbis::ui::Image& icon() const { return icon_; }
    StoreAnnotationType annotationType() const { return annotationType_; }

    // A new marker view on every read, able to show a callout, clustering with
    // the other store markers; tint and glyph stay the marker's defaults.
    virtual std::shared_ptr<orbis::ui::MarkerAnnotationView> annotationView();

private:
    std::optional<std::string> title_;
    Store store_;
    orbis::ui::Color backgroundColor_;
    orbis::ui::Image icon_;
    StoreAnnotationType annotationType_;
    orbis::ui::LocationCoordinate2D coordinate_;
};

}  // namespace kerrow
