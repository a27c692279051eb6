/*
 * Models a map as plain state around shared annotation objects. An annotation supplies a position
 * and optional text; an annotation view holds on to its annotation and adds the look. The map
 * keeps the annotations in a list and their views in a table keyed by annotation address, so the
 * two have to change together. A delegate may supply the view for an annotation, and a null answer
 * leaves the choice to the map. The user's position is an annotation object of its own, held apart
 * from the list.
 */
#pragma once
// A map without tiles: the annotations placed on it, the region shown, the
// user-location and tracking switches, and the annotation views its delegate
// answers (a default marker view when it answers none). Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/Image.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {

// Equality compares both doubles exactly, with no tolerance: 10.0 and 10.0000001 are different
// positions, and a NaN makes a coordinate unequal even to itself.
struct LocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const LocationCoordinate2D&, const LocationCoordinate2D&) = default;
};

struct CoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    friend bool operator==(const CoordinateSpan&, const CoordinateSpan&) = default;
};

// A default region is a zero span centred on 0, 0. Equality goes through the centre and the span,
// so it is as exact as theirs.
struct CoordinateRegion {
    LocationCoordinate2D center;
    CoordinateSpan span;
    // The region around `center` spanning the given distances in metres.
    static CoordinateRegion around(LocationCoordinate2D center, double latitudinalMeters, double longitudinalMeters);
    friend bool operator==(const CoordinateRegion&, const CoordinateRegion&) = default;
};

// Something placed on a map.
class MapAnnotation {
public:
    virtual ~MapAnnotation() = default;
    virtual LocationCoordinate2D coordinate() const = 0;
    // Nothing means there is no text, which stays distinct from an empty string. Both texts are
    // returned by value, so an override may build them on the fly.
    virtual std::optional<std::string> title() const { return std::nullopt; }
    virtual std::optional<std::string> subtitle() const { return std::nullopt; }
};

// The device's own position.
class UserLocationAnnotation : public MapAnnotation {
public:
    LocationCoordinate2D coordinate() const override { return coordinate_; }
    std::optional<std::string> title() const override { return std::string("My Location"); }
    void setCoordinate(LocationCoordinate2D coordinate) { coordinate_ = coordinate; }

private:
    // Reads 0, 0 until setCoordinate() is first called, which callers cannot tell from a real
    // position there.
    LocationCoordinate2D coordinate_;
};

// Shares ownership of its annotation, so a view still held after leaving the map keeps that
// annotation alive. The annotation and the reuse identifier have getters but no setters here: both
// are given at construction.
class AnnotationView : public View {
public:
    AnnotationView(std::shared_ptr<MapAnnotation> annotation, std::optional<std::string> reuseIdentifier);

    const std::shared_ptr<MapAnnotation>& annotation() const { return annotation_; }
    const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }
    bool canShowCallout() const { return canShowCallout_; }
    void setCanShowCallout(bool shows) { canShowCallout_ = shows; }
    const std::optional<std::string>& clusteringIdentifier() const { return clusteringIdentifier_; }
    void setClusteringIdentifier(std::optional<std::string> id) { clusteringIdentifier_ = std::move(id); }
    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image) { image_ = std::move(image); }
    std::optional<std::string> textContent() const override;

private:
    std::shared_ptr<MapAnnotation> annotation_;
    std::optional<std::string> reuseIdentifier_;
    bool canShowCallout_ = false;
    std::optional<std::string> clusteringIdentifier_;
    std::optional<Image> image_;
};

// The balloon marker: a tint and a glyph (image or text). Nothing means the
// marker's defaults.
class MarkerAnnotationView : public AnnotationView {
public:
    using AnnotationView::AnnotationView;

    const std::optional<Color>& markerTintColor() const { return markerTint_; }
    void setMarkerTintColor(std::optional<Color> color) { markerTint_ = color; }
    const std::optional<Image>& glyphImage() const { return glyphImage_; }
    void setGlyphImage(std::optional<Image> image) { glyphImage_ = std::move(image); }
    const std::optional<std::string>& glyphText() const { return glyphText_; }
    void setGlyphText(std::optional<std::string> text) { glyphText_ = std::move(text); }

    // The platform's standard red of map pins.
    static constexpr Color redPinColor() { return Color::systemRed(); }

private:
    // Empty optionals keep "not set" apart from a chosen value, so storing nothing again goes back
    // to the default. Setting the glyph image does not clear the glyph text, nor the other way
    // round.
    std::optional<Color> markerTint_;
    std::optional<Image> glyphImage_;
    std::optional<std::string> glyphText_;
};

// Declared ahead because the delegate's method takes a map by reference, while the map in turn
// holds a delegate.
class MapView;

class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    // Nothing: the map's default view for the annotation.
    virtual std::shared_ptr<AnnotationView> viewForAnnotation(MapView&, const std::shared_ptr<MapAnnotation>&) {
        return nullptr;
    }
};

class MapView : public View {
public:
    enum class UserTrackingMode { none, follow, followWithHeading };
    // Annotation views with this clustering identifier cluster into the map's
    // default cluster view.
    static const std::string defaultClusterAnnotationViewReuseIdentifier;

    explicit MapView(Rect frame = {});

    // Refers to the live list, not a copy: adding or removing annotations can invalidate iterators
    // into it, so copy the list before a loop that changes the map.
    const std::vector<std::shared_ptr<MapAnnotation>>& annotations() const { return annotations_; }
    void addAnnotation(std::shared_ptr<MapAnnotation> annotation);
    void addAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations);
    // The map may hold the last owner of the annotation; keep a shared pointer to it if the object
    // is still needed after the call.
    void removeAnnotation(const MapAnnotation& annotation);
    void removeAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations);
    // The view shown for an annotation on the map, or nothing.
    std::shared_ptr<AnnotationView> viewFor(const MapAnnotation& annotation) const;

    const CoordinateRegion& region() const { return region_; }
    void setRegion(CoordinateRegion region, bool animated = false);
    // Taken from the region, so there is no second centre to keep in step with it.
    LocationCoordinate2D centerCoordinate() const { return region_.center; }
    bool showsUserLocation() const { return showsUserLocation_; }
    // Stores the switch alone; the user-location annotation exists and keeps its coordinate
    // whether this is on or off.
    void setShowsUserLocation(bool shows) { showsUserLocation_ = shows; }
    const std::shared_ptr<UserLocationAnnotation>& userLocation() const { return userLocation_; }
    UserTrackingMode userTrackingMode() const { return trackingMode_; }
    void setUserTrackingMode(UserTrackingMode mode, bool animated = false);
    std::weak_ptr<MapViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<MapViewDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::shared_ptr<AnnotationView> makeView(const std::shared_ptr<MapAnnotation>& annotation);

    std::vector<std::shared_ptr<MapAnnotation>> annotations_;
    // Keyed by address, so two annotations with equal coordinates and titles still have separate
    // views. The key itself owns nothing: an entry must not outlast its annotation, since a later
    // object could be given the same address.
    std::map<const MapAnnotation*, std::shared_ptr<AnnotationView>> views_;
    CoordinateRegion region_;
    bool showsUserLocation_ = false;
    std::shared_ptr<UserLocationAnnotation> userLocation_ = std::make_shared<UserLocationAnnotation>();
    UserTrackingMode trackingMode_ = UserTrackingMode::none;
    // Weak, so the map does not keep its delegate alive, and an owner that is its own map's
    // delegate forms no cycle. Lock it for each use and expect null once the delegate is gone.
    std::weak_ptr<MapViewDelegate> delegate_;
};

}  // namespace orbis::ui
