/*
 * Draws a table row with a small map above a title, details and a call to action, for the place
 * where a test was performed. update stores the new state and location, and updateSubviews
 * rebuilds texts and pins from them. The state decides the wording: several nearby stores, none,
 * or one selected store. The cell is also the map's delegate and supplies the views for its own
 * two kinds of pins.
 */
#include "LinkprobeKit/TestLocationTableViewCell.hpp"

#include "Kerrow/StoreAnnotation.hpp"
#include "Kerrow/TestLocationAnnotation.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "Orbis/Bundle.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Veneer/Colors.hpp"
#include "Veneer/ViewConstraints.hpp"

namespace linkprobekit {

using namespace orbis::ui;

namespace {

// Covers the space and the characters from tab to carriage return. An empty string counts as blank
// too, since the loop then finds nothing to reject.
bool isBlank(const std::string& text) {
    for (unsigned char c : text)
        if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return false;
    return true;
}

}  // namespace

// Looks in the main bundle, so the host app can supply these texts, while the chevron image comes
// from LinkprobeKit::bundle().
std::string hostLocalizedString(std::string_view key) {
    return orbis::Bundle::main().localizedString(key);
}

TestLocationTableViewCell::TestLocationTableViewCell(CellStyle style, std::optional<std::string> reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)),
      title(std::make_shared<Label>()),
      details(std::make_shared<Label>()),
      disclosureLabel_(std::make_shared<Label>()) {
    setupSubviews();
}

// Three nested stacks form the row: title over details, that column beside the disclosure text and
// chevron, and the map on top of both.
void TestLocationTableViewCell::setupSubviews() {
    auto text = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{title, details});
    text->setAxis(StackView::Axis::vertical);
    text->setDistribution(StackView::Distribution::fill);

    auto chevron = std::make_shared<ImageView>(Image::named("Chevron", LinkprobeKit::bundle()));
    chevron->setTranslatesAutoresizingMaskIntoConstraints(false);
    chevron->heightAnchor().constraintEqualToConstant(10.0)->setActive(true);
    // The width follows the height, so the chevron's frame is 10 by 10 and changing the height
    // constant alone resizes both sides.
    chevron->widthAnchor().constraintEqualTo(chevron->heightAnchor(), 1.0, 0)->setActive(true);
    chevron->setContentMode(ContentMode::scaleAspectFit);

    disclosureLabel_->setText(disclosureArrowText());
    disclosureLabel_->setFont(Font::preferredFont(TextStyle::callout));
    disclosureLabel_->setTextColor(veneer::colorWithHex(0xC7C7CC, 1.0f));

    auto disclosure = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{disclosureLabel_, chevron});
    disclosure->setAxis(StackView::Axis::horizontal);
    disclosure->setAlignment(StackView::Alignment::center);
    disclosure->setDistribution(StackView::Distribution::fill);
    disclosure->setSpacing(6.0);

    auto info = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{text, disclosure});
    info->setAxis(StackView::Axis::horizontal);
    info->setAlignment(StackView::Alignment::center);
    info->setDistribution(StackView::Distribution::equalSpacing);
    info->setSpacing(16.0);

    auto main = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{mapView, info});
    main->setAxis(StackView::Axis::vertical);
    main->setSpacing(spacing);
    main->setDistribution(StackView::Distribution::fill);
    contentView()->addSubview(main);
    veneer::constrainToSuperviewMargins(*main, 0.0, 0.0, 12.0, -8.0);

    title->setFont(Font::preferredFont(TextStyle::headline));
    details->setFont(Font::preferredFont(TextStyle::body));
    details->setNumberOfLines(0);

    mapView->layer().cornerRadius = 8.0;
    mapView->layer().borderColor = Color::rgb(0.87, 0.87, 0.87, 1.0);
    mapView->layer().borderWidth = 1.0;
    mapView->setTranslatesAutoresizingMaskIntoConstraints(false);
    mapView->heightAnchor().constraintEqualToConstant(mapHeight)->setActive(true);
    mapView->setUserTrackingMode(MapView::UserTrackingMode::follow, true);
    // The map is only a picture here: with interaction off, it does not pan or zoom under a touch.
    mapView->setUserInteractionEnabled(false);
}

// Several stores give "Select" and none gives "Enter Info"; everything else, including a selected
// store, gives "Change".
std::string TestLocationTableViewCell::disclosureArrowText() const {
    if (std::holds_alternative<ManyNearbyStores>(state_)) return hostLocalizedString("Select");
    if (std::holds_alternative<NoNearbyStores>(state_)) return hostLocalizedString("Enter Info");
    return hostLocalizedString("Change");
}

void TestLocationTableViewCell::update(State state, std::optional<orbis::GeoLocation> location) {
    // The map asks its delegate (held weakly) once the cell is shared.
    if (mapView->delegate().expired())
        mapView->setDelegate(std::dynamic_pointer_cast<TestLocationTableViewCell>(shared_from_this()));
    // The state has to be stored first, because disclosureArrowText and updateSubviews both read
    // it from the member.
    state_ = std::move(state);
    disclosureLabel_->setText(disclosureArrowText());
    location_ = location;
    updateSubviews();
}

void TestLocationTableViewCell::updateSubviews() {
    // Old pins go first; otherwise a reused cell would still show those of the row it displayed
    // before.
    mapView->removeAnnotations(mapView->annotations());
    // The centre is settled in steps: it starts at 0, 0, moves to the test location if there is
    // one, and finally to the selected store if that store yields a pin. Several nearby stores add
    // pins but leave the centre on the test location.
    LocationCoordinate2D centre{0, 0};
    if (location_) {
        centre = {location_->latitude(), location_->longitude()};
        mapView->addAnnotation(kerrow::TestLocationAnnotation::make(hostLocalizedString("Test Location"), centre));
    }
    if (const auto* many = std::get_if<ManyNearbyStores>(&state_)) {
        title->setText(hostLocalizedString("Several stores nearby..."));
        details->setText(hostLocalizedString("Tap to select the store where this test was performed."));
        for (const auto& store : many->stores)
            if (auto pin = kerrow::StoreAnnotation::make(store, kerrow::StoreAnnotationType::mapPin))
                mapView->addAnnotation(pin);
    } else if (std::holds_alternative<NoNearbyStores>(state_)) {
        title->setText(hostLocalizedString("No nearby stores"));
        details->setText(hostLocalizedString("Please manually enter store details."));
    } else if (const auto* selected = std::get_if<StoreSelected>(&state_)) {
        const kerrow::Store& store = selected->store;
        // A name made only of spaces would leave the title looking empty, so the ID stands in: "
        // " with ID 42 gives "Store Kelda ID: 42".
        title->setText(isBlank(store.storeName) ? "Store Kelda ID: " + std::to_string(store.keldaId) : store.storeName);
        details->setText(store.fullAddress());
        if (auto pin = kerrow::StoreAnnotation::make(store, kerrow::StoreAnnotationType::mapPin)) {
            mapView->addAnnotation(pin);
            centre = pin->coordinate();
        }
    }
    mapView->setRegion(CoordinateRegion::around(centre, defaultZoom, defaultZoom), true);
    mapView->setShowsUserLocation(true);
    setAccessibilityHint(LinkprobeKit::localizedString("TestLocationCellAccessibilityHint"));
}

// Annotations of any other kind get null, so this cell provides no view of its own for them.
std::shared_ptr<AnnotationView> TestLocationTableViewCell::viewForAnnotation(
    MapView&, const std::shared_ptr<MapAnnotation>& annotation) {
    if (auto test = std::dynamic_pointer_cast<kerrow::TestLocationAnnotation>(annotation))
        return test->annotationView();
    if (auto store = std::dynamic_pointer_cast<kerrow::StoreAnnotation>(annotation)) return store->annotationView();
    return nullptr;
}

}  // namespace linkprobekit
