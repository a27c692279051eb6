/*
 * Keeps a list of map annotations with a view for each, and records the region and tracking mode
 * it is given. Adding an annotation asks the delegate for its view, falls back to a marker, and
 * makes it a subview; removing undoes this. annotations_ holds shared references while views_ is
 * keyed by the raw addresses, so the two must change together.
 */
#include "Orbis/UI/MapView.hpp"

#include <algorithm>
#include <cmath>

namespace orbis::ui {

const std::string MapView::defaultClusterAnnotationViewReuseIdentifier = "orbis.map.defaultClusterAnnotationView";

CoordinateRegion CoordinateRegion::around(LocationCoordinate2D center, double latitudinalMeters,
                                          double longitudinalMeters) {
    constexpr double metersPerDegree = 111320.0;
    constexpr double pi = 3.14159265358979323846;
    double cosLatitude = std::cos(center.latitude * pi / 180);
    // A degree of longitude shrinks with the cosine of the latitude: at latitude 60, 1000 metres
    // come to about 0.018 degrees, against 0.009 of latitude. At the poles the cosine reaches
    // zero, so the full 360 is used instead of dividing.
    double longitudeDelta = cosLatitude > 1e-9 ? longitudinalMeters / (metersPerDegree * cosLatitude) : 360;
    return {center, {latitudinalMeters / metersPerDegree, std::min(360.0, longitudeDelta)}};
}

AnnotationView::AnnotationView(std::shared_ptr<MapAnnotation> annotation, std::optional<std::string> reuseIdentifier)
    : View(Rect{0, 0, 40, 40}), annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {
    setIsAccessibilityElement(true);
    // The label is read once here, whereas textContent follows the current title.
    if (annotation_) setAccessibilityLabel(annotation_->title());
}

std::optional<std::string> AnnotationView::textContent() const {
    return annotation_ ? annotation_->title() : std::nullopt;
}

MapView::MapView(Rect frame) : View(frame) {}

std::shared_ptr<AnnotationView> MapView::makeView(const std::shared_ptr<MapAnnotation>& annotation) {
    std::shared_ptr<AnnotationView> view;
    if (auto d = delegate_.lock()) view = d->viewForAnnotation(*this, annotation);
    if (!view) view = std::make_shared<MarkerAnnotationView>(annotation, std::nullopt);
    return view;
}

void MapView::addAnnotation(std::shared_ptr<MapAnnotation> annotation) {
    if (!annotation) return;
    // Adding an object twice would overwrite its entry in views_ and leave the first view behind
    // as a subview.
    if (std::find(annotations_.begin(), annotations_.end(), annotation) != annotations_.end()) return;
    annotations_.push_back(annotation);
    auto view = makeView(annotation);
    views_[annotation.get()] = view;
    addSubview(view);
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations) {
    for (auto& annotation : annotations) addAnnotation(annotation);
}

void MapView::removeAnnotation(const MapAnnotation& annotation) {
    auto it = std::find_if(annotations_.begin(), annotations_.end(), [&](auto& a) { return a.get() == &annotation; });
    if (it == annotations_.end()) return;
    if (auto view = views_.find(&annotation); view != views_.end()) {
        view->second->removeFromSuperview();
        views_.erase(view);
    }
    // Erased last, because this may release the object that the parameter refers to.
    annotations_.erase(it);
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations) {
    // The caller may pass the map's own list, which removeAnnotation shrinks during the loop.
    auto copy = annotations;
    for (auto& annotation : copy) {
        if (annotation) removeAnnotation(*annotation);
    }
}

std::shared_ptr<AnnotationView> MapView::viewFor(const MapAnnotation& annotation) const {
    auto it = views_.find(&annotation);
    return it == views_.end() ? nullptr : it->second;
}

void MapView::setRegion(CoordinateRegion region, bool) {
    region_ = region;
}

void MapView::setUserTrackingMode(UserTrackingMode mode, bool) {
    trackingMode_ = mode;
}

}  // namespace orbis::ui
