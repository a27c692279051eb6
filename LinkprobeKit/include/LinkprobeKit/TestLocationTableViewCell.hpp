#pragma once
// The Location row of the results table once the result has a location: a
// small map with the test location and the stores that concern the result,
// a title and details line about the store situation, and a disclosure text
// saying what a tap does ("Select", "Enter Info" or "Change"). Made in code,
// registered and dequeued by class (veneer). The map ignores touches; the
// row's tap belongs to the results screen.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Kerrow/Store.hpp"
#include "Kerrow/StoreSelectionMethod.hpp"
#include "Orbis/Location/GeoLocation.hpp"
#include "Orbis/UI/MapView.hpp"
#include "Orbis/UI/TableViewCell.hpp"

namespace orbis::ui {
class Label;
}

namespace linkprobekit {

class TestLocationTableViewCell : public orbis::ui::TableViewCell, public orbis::ui::MapViewDelegate {
public:
    // One store is taken as the test's store, chosen in the given way.
    struct StoreSelected {
        kerrow::Store store;
        kerrow::StoreSelectionMethod method;
        friend bool operator==(const StoreSelected&, const StoreSelected&) = default;
    };
    // Several stores are near and none is chosen yet.
    struct ManyNearbyStores {
        std::vector<kerrow::Store> stores;
        friend bool operator==(const ManyNearbyStores&, const ManyNearbyStores&) = default;
    };
    // No store is known.
    struct NoNearbyStores {
        friend bool operator==(const NoNearbyStores&, const NoNearbyStores&) = default;
    };
    using State = std::variant<StoreSelected, ManyNearbyStores, NoNearbyStores>;

    TestLocationTableViewCell(orbis::ui::CellStyle style, std::optional<std::string> reuseIdentifier);

    std::shared_ptr<orbis::ui::MapView> mapView = std::make_shared<orbis::ui::MapView>();
    std::shared_ptr<orbis::ui::Label> title;
    std::shared_ptr<orbis::ui::Label> details;

    const State& state() const { return state_; }
    const std::optional<orbis::GeoLocation>& location() const { return location_; }
    // The localised disclosure text for the current state.
    std::string disclosureArrowText() const;
    const orbis::ui::Label& disclosureLabel() const { return *disclosureLabel_; }

    // Replaces the state and the location and redraws.
    void update(State state, std::optional<orbis::GeoLocation> location);

    std::shared_ptr<orbis::ui::AnnotationView> viewForAnnotation(
        orbis::ui::MapView&, const std::shared_ptr<orbis::ui::MapAnnotation>& annotation) override;

    static constexpr double spacing = 16.0;
    static constexpr double mapHeight = 150.0;
    static constexpr double defaultZoom = 1000.0;

private:
    void setupSubviews();
    void updateSubviews();

    State state_ = NoNearbyStores{};
    std::optional<orbis::GeoLocation> location_;
    std::shared_ptr<orbis::ui::Label> disclosureLabel_;
};

// A text of the host application's string table (the key when it has none).
std::string hostLocalizedString(std::string_view key);

}  // namespace linkprobekit
