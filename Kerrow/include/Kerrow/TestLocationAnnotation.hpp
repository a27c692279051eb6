#pragma once
// The place where a network was tested, on the results map: titled with the
// network's name, shown as a marker tinted blue with the "WiFi" glyph.
// Immutable; made with make() only (its annotation view refers back to it).

#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/MapView.hpp"

namespace kerrow {

class TestLocationAnnotation : public orbis::ui::MapAnnotation,
                               public std::enable_shared_from_this<TestLocationAnnotation> {
    struct Passkey {};

public:
    static constexpr const char* reuseIdentifier = "kTestLocationAnnotationIdentifier";

    static std::shared_ptr<TestLocationAnnotation> make(std::string networkName,
                                                        orbis::ui::LocationCoordinate2D location);
    TestLocationAnnotation(Passkey, std::string networkName, orbis::ui::LocationCoordinate2D location);

    std::optional<std::string> title() const override { return title_; }
    orbis::ui::LocationCoordinate2D coordinate() const override { return coordinate_; }
    const orbis::ui::Color& backgroundColor() const { return backgroundColor_; }
    // The "WiFi" image of this library's bundle, or the empty image.
    const orbis::ui::Image& icon() const { return icon_; }

    // A new marker view on every read: tinted with backgroundColor, with icon as glyph.
    virtual std::shared_ptr<orbis::ui::MarkerAnnotationView> annotationView();

private:
    std::optional<std::string> title_;
    orbis::ui::Color backgroundColor_;
    orbis::ui::Image icon_;
    orbis::ui::LocationCoordinate2D coordinate_;
};

}  // namespace kerrow
