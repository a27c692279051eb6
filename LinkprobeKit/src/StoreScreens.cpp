/*
 * Provides the screens through which a user says which store a test was made in: a map with a list
 * of nearby stores, a notice for when location is off, a form for typing the details and a
 * confirmation prompt. The list and the form both report through a weakly held StorePicking
 * delegate, telling it which way the store was chosen, while the notice only passes that delegate
 * on to the form. The prompt reports through two callbacks instead. Button handlers hold their
 * controller weakly, since the controller's view owns the buttons.
 */
#include "LinkprobeKit/StoreScreens.hpp"

#include <cctype>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Kerrow/GetStoresRequest.hpp"
#include "Kerrow/LocationUtils.hpp"
#include "Kerrow/StoreAnnotation.hpp"
#include "Kerrow/StoreDataSource.hpp"
#include "Kerrow/TestLocationAnnotation.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Locale.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/MapView.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/TableViewCell.hpp"
#include "Veneer/ViewConstraints.hpp"

namespace linkprobekit {

using namespace orbis::ui;

namespace {

constexpr double metresPerMile = 1609.344;

std::shared_ptr<Label> makeLabel(const std::string& text, TextStyle style) {
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(Font::preferredFont(style));
    // Zero lifts the line limit, so long addresses and explanations wrap instead of being cut off.
    label->setNumberOfLines(0);
    return label;
}

// The button keeps the action for as long as it exists, so an action that needs its controller
// should capture it weakly, as the callers here do.
std::shared_ptr<Button> makeButton(const std::string& title, std::function<void()> action) {
    auto button = std::make_shared<Button>(ButtonType::system);
    button->setTitle(title);
    button->addAction(ControlEvent::touchUpInside, [action = std::move(action)](Control&) { action(); });
    return button;
}

// A vertical stack pinned to the view's margins.
void addMarginStack(View& view, const std::vector<std::shared_ptr<View>>& views) {
    auto stack = std::make_shared<StackView>(views);
    stack->setAxis(StackView::Axis::vertical);
    stack->setSpacing(16);
    stack->setAlignment(StackView::Alignment::fill);
    view.setBackgroundColor(Color::systemBackground());
    view.addSubview(stack);
    // Switched off so that the constraints below alone decide the stack's frame.
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->leadingAnchor().constraintEqualTo(view.layoutMarginsGuide().leadingAnchor())->setActive(true);
    stack->trailingAnchor().constraintEqualTo(view.layoutMarginsGuide().trailingAnchor())->setActive(true);
    // There is no bottom constraint, so the stack is as tall as its contents and starts 24 points
    // below the top margin.
    stack->topAnchor().constraintEqualTo(view.layoutMarginsGuide().topAnchor(), 24)->setActive(true);
}

// The current locale's "language_region" in lower case, for a search
// without a country.
std::string currentLocaleCode() {
    auto locale = orbis::Locale::current();
    // Each half has its own fallback: a locale with language fr and no region gives fr_us, and one
    // with neither gives en_us.
    std::string code = locale.languageCode().value_or("en") + "_" + locale.regionCode().value_or("us");
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

// Accepts plain digits only and builds the number digit by digit: "407" goes through 4 and 40 to
// 407. Signs, spaces and decimal points are refused, leading zeros are allowed, and zero itself is
// refused.
std::optional<std::int64_t> parseStoreID(const std::string& text) {
    // Eighteen nines still fit in a signed 64-bit integer, so this limit makes an overflow check
    // in the loop unnecessary.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return std::nullopt;
    return value;
}

// Turns an untouched form field into an absent value, so that the store does not get an empty name
// or address. Text made only of spaces is passed on as it is.
std::optional<std::string> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

// A name that is empty or only whitespace would give a blank row, so the ID stands in: store 42
// becomes "Store Kelda ID: 42".
std::string displayName(const kerrow::Store& store) {
    bool blank = true;
    // Read as unsigned char because isspace is undefined for negative values, which bytes of
    // non-ASCII names can be where char is signed.
    for (unsigned char c : store.storeName)
        if (!std::isspace(c)) blank = false;
    return blank ? "Store Kelda ID: " + std::to_string(store.keldaId) : store.storeName;
}

// MARK: - Map picker

StorePickerMapViewController::StorePickerMapViewController(double searchRadius, orbis::GeoLocation testLocation,
                                                           std::string networkName,
                                                           std::weak_ptr<kerrow::StorePicking> storePickerDelegate,
                                                           std::optional<kerrow::Store> currentlySelectedStore)
    : TableViewController(TableView::Style::plain),
      searchRadius_(searchRadius),
      testLocation_(testLocation),
      networkName_(std::move(networkName)),
      delegate_(std::move(storePickerDelegate)),
      currentlySelectedStore_(std::move(currentlySelectedStore)) {}

void StorePickerMapViewController::viewDidLoad() {
    setTitle("Select Store");
    const LocationCoordinate2D centre{testLocation_.latitude(), testLocation_.longitude()};
    // The map has to exist before search() is called, because showStores adds its pins to it.
    mapView_ = std::make_shared<MapView>(Rect{0, 0, 320, 220});
    mapView_->addAnnotation(kerrow::TestLocationAnnotation::make(networkName_, centre));
    // The radius reaches out both ways from the centre, so the region is twice as wide, in metres:
    // a 10 mile radius gives 32186.88.
    const double span = 2 * searchRadius_ * metresPerMile;
    mapView_->setRegion(CoordinateRegion::around(centre, span, span));
    tableView()->setTableHeaderView(mapView_);
    search();
}

// Works in three steps: find the country of the test location, return to the main queue, then ask
// for the stores. Each closure holds the controller strongly, so it stays alive until the answer
// arrives, even if the user has left the screen.
void StorePickerMapViewController::search() {
    searching_ = true;
    auto self = std::static_pointer_cast<StorePickerMapViewController>(shared_from_this());
    kerrow::LocationUtils::reverseGeocodeCountry(testLocation_, [self](std::optional<kerrow::Country> country) {
        // The rest touches the controller and its views, so it is moved to the main queue
        // whichever thread the country arrives on.
        orbis::DispatchQueue::main().async([self, country = std::move(country)] {
            kerrow::GetStoresRequest request(
                country ? country->localecode : currentLocaleCode(),
                {.size = searchSize,
                 .latitude = self->testLocation_.latitude(),
                 .longitude = self->testLocation_.longitude(),
                 .mileRange = self->searchRadius_,
                 .countryCode = country ? std::optional<std::string>(country->code) : std::nullopt});
            fetchwell::send(request, orbis::DispatchQueue::main(), [self](kerrow::GetStoresRequest::Response response) {
                const kerrow::GetStoresResponse* body = response.result.body();
                // A reply without a body is treated as an empty list, so a failed request ends in
                // the "No stores found nearby" row.
                self->showStores(body ? body->content : std::vector<kerrow::Store>{});
            });
        });
    });
    // Runs before the stores arrive and makes the table show its "Searching" row.
    tableView()->reloadData();
}

void StorePickerMapViewController::showStores(std::vector<kerrow::Store> stores) {
    // Cleared before the reload, because the text of the placeholder row depends on it.
    searching_ = false;
    // Sorted once here, so row numbers can index stores_ directly in the table methods below.
    stores_ = kerrow::detail::sortedByDistance(std::move(stores), testLocation_);
    for (const auto& store : stores_)
        if (auto pin = kerrow::StoreAnnotation::make(store, kerrow::StoreAnnotationType::mapPin))
            mapView_->addAnnotation(pin);
    tableView()->reloadData();
}

int StorePickerMapViewController::numberOfRowsInSection(TableView&, int) {
    // An empty list still has one row, which carries the placeholder text. cellForRowAt and
    // willSelectRowAt test for the same condition and must change together with this.
    return stores_.empty() ? 1 : static_cast<int>(stores_.size());
}

std::shared_ptr<TableViewCell> StorePickerMapViewController::cellForRowAt(TableView& table, IndexPath indexPath) {
    auto cell = table.dequeueReusableCell("StoreCell");
    if (!cell) cell = std::make_shared<TableViewCell>(CellStyle::subtitle, std::string("StoreCell"));
    // A reused cell still has the checkmark and address of its former row, so both are cleared
    // before either branch fills it.
    cell->setAccessoryType(CellAccessoryType::none);
    cell->detailTextLabel()->setText(std::nullopt);
    if (stores_.empty()) {
        cell->textLabel()->setText(searching_ ? "Searching for nearby stores..." : "No stores found nearby");
        return cell;
    }
    const kerrow::Store& store = stores_[static_cast<std::size_t>(indexPath.row)];
    cell->textLabel()->setText(displayName(store));
    cell->detailTextLabel()->setText(store.fullAddress());
    // Compared by ID alone, so the earlier choice is ticked even if its name or address differs in
    // the new results.
    if (currentlySelectedStore_ && currentlySelectedStore_->keldaId == store.keldaId)
        cell->setAccessoryType(CellAccessoryType::checkmark);
    return cell;
}

std::optional<IndexPath> StorePickerMapViewController::willSelectRowAt(TableView&, IndexPath indexPath) {
    // Refuses the tap on the placeholder row, which has no store behind it.
    if (stores_.empty()) return std::nullopt;
    return indexPath;
}

void StorePickerMapViewController::didSelectRowAt(TableView& table, IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    // The negative test comes first because the cast would turn -1 into a huge index. With an
    // empty list, row 0 fails the second test.
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= stores_.size()) return;
    // If the delegate no longer exists the tap has no effect beyond the deselection.
    if (auto delegate = delegate_.lock())
        delegate->didSelectStore(stores_[static_cast<std::size_t>(indexPath.row)],
                                 kerrow::StoreSelectionMethod::storePicker);
}

// MARK: - No location services

NoLocationServicesViewController::NoLocationServicesViewController(
    std::weak_ptr<kerrow::StorePicking> storePickerDelegate)
    : delegate_(std::move(storePickerDelegate)) {}

void NoLocationServicesViewController::viewDidLoad() {
    setTitle("Location Services Off");
    std::weak_ptr<NoLocationServicesViewController> weak =
        std::static_pointer_cast<NoLocationServicesViewController>(shared_from_this());
    std::vector<std::shared_ptr<View>> views = {
        makeLabel("Location access is off, so the stores near this device cannot be found. Turn it on in "
                  "Settings, or enter the store's details yourself.",
                  TextStyle::body),
        makeButton("Enter Store Details", [weak] {
            auto self = weak.lock();
            // The form is pushed onto the current navigation stack, so without a navigation
            // controller the button does nothing.
            if (!self || !self->navigationController()) return;
            self->navigationController()->pushViewController(
                std::make_shared<StoreDetailsManualEntryViewController>(self->delegate_, std::nullopt), true);
        })};
    addMarginStack(*view(), views);
}

// MARK: - Manual entry

StoreDetailsManualEntryViewController::StoreDetailsManualEntryViewController(
    std::weak_ptr<kerrow::StorePicking> storePickerDelegate, std::optional<kerrow::Store> store)
    : TableViewController(TableView::Style::grouped),
      delegate_(std::move(storePickerDelegate)),
      store_(std::move(store)) {
    // The fields belong to the controller, not to the table cells, so typed text outlives any cell
    // and can be read when Done is tapped.
    for (auto& field : fields_) field = std::make_shared<TextField>();
    fields_[idRow]->setKeyboardType(KeyboardType::numberPad);
    fields_[idRow]->setPlaceholder("Required");
    fields_[countryRow]->setPlaceholder("US");
    fields_[countryRow]->setAutocapitalizationType(AutocapitalizationType::allCharacters);
    // An existing store is offered for editing; an address or country it lacks shows as an empty
    // field.
    if (store_) {
        fields_[idRow]->setText(std::to_string(store_->keldaId));
        fields_[nameRow]->setText(store_->storeName);
        fields_[addressRow]->setText(store_->address.value_or(""));
        fields_[countryRow]->setText(store_->countryCode.value_or(""));
    }
}

void StoreDetailsManualEntryViewController::viewDidLoad() {
    setTitle("Store Details");
    // Done here and not in the constructor, where shared_from_this cannot be used yet because no
    // shared_ptr owns the object.
    std::weak_ptr<StoreDetailsManualEntryViewController> weak =
        std::static_pointer_cast<StoreDetailsManualEntryViewController>(shared_from_this());
    for (auto& field : fields_) field->setDelegate(weak);
    navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>("Done", BarButtonItemStyle::done, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) self->doneTapped();
        }));
}

std::optional<std::string> StoreDetailsManualEntryViewController::titleForHeaderInSection(TableView&, int section) {
    // The titles must stay in the order of the row constants, since a section number selects both
    // the title here and the entry in fields_.
    static const char* const titles[rowCount] = {"Store Kelda ID", "Store Name", "Address", "Country Code"};
    if (section < 0 || section >= rowCount) return std::nullopt;
    return std::string(titles[section]);
}

std::shared_ptr<TableViewCell> StoreDetailsManualEntryViewController::cellForRowAt(TableView&, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>(CellStyle::default_, std::nullopt);
    // Each field has a section to itself, so the section number, not the row, picks the field.
    if (indexPath.section < 0 || indexPath.section >= rowCount) return cell;
    auto& field = fields_[indexPath.section];
    // The field may still sit in a cell made by an earlier call, so it is detached before it moves
    // to the new one.
    field->removeFromSuperview();
    cell->contentView()->addSubview(field);
    veneer::constrainToSuperviewMargins(*field);
    return cell;
}

bool StoreDetailsManualEntryViewController::textFieldShouldReturn(TextField& field) {
    // Return only puts the keyboard away; the form is submitted with the Done button.
    field.resignFirstResponder();
    return false;
}

// Checks the ID first and then the country code, stopping at the first problem with an alert. The
// delegate hears of the store only when both pass, and the typed text stays in place for
// correction.
void StoreDetailsManualEntryViewController::doneTapped() {
    for (auto& field : fields_) field->resignFirstResponder();
    auto id = parseStoreID(fields_[idRow]->text());
    if (!id) return showInvalid("Please enter the store's Kelda ID as a whole number.");
    std::string code = fields_[countryRow]->text();
    // Upper-cased before the check, so "us" is accepted and stored as "US".
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The country is optional, so an empty code passes. Otherwise it must be exactly two letters:
    // "USA" and "U1" are refused. The length is tested first, which keeps the two index reads in
    // range.
    const bool codeValid = code.empty() || (code.size() == 2 && std::isalpha(static_cast<unsigned char>(code[0])) &&
                                            std::isalpha(static_cast<unsigned char>(code[1])));
    if (!codeValid) return showInvalid("Please enter the country as a two-letter code, such as US.");
    std::optional<kerrow::Country> country;
    // Only the code is known here, so it fills the first two arguments; with no code the country
    // stays unset.
    if (!code.empty()) country = kerrow::Country(code, code, "");
    const kerrow::Store store = kerrow::Store::manualEntry(*id, country, nonEmpty(fields_[nameRow]->text()),
                                                           nonEmpty(fields_[addressRow]->text()));
    // The method tells the delegate that the store was typed in, and does not leave the screen
    // itself.
    if (auto delegate = delegate_.lock()) delegate->didSelectStore(store, kerrow::StoreSelectionMethod::manualEntry);
}

void StoreDetailsManualEntryViewController::showInvalid(const std::string& message) {
    auto alert = std::make_shared<AlertController>("Check the Store Details", message, AlertController::Style::alert);
    alert->addAction(std::make_shared<AlertAction>("OK", AlertAction::Style::default_));
    present(alert, true);
}

// MARK: - Confirmation

StoreAlertViewController::StoreAlertViewController(kerrow::Store store) : store_(std::move(store)) {
    // Set on construction, so it is in place before anyone presents the prompt.
    setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
}

void StoreAlertViewController::viewDidLoad() {
    std::weak_ptr<StoreAlertViewController> weak =
        std::static_pointer_cast<StoreAlertViewController>(shared_from_this());
    std::vector<std::shared_ptr<View>> views{
        makeLabel("Is this the store where the test was performed?", TextStyle::headline),
        makeLabel(displayName(store_), TextStyle::body)};
    // The address line is left out altogether when the store has none, so no empty gap appears in
    // the stack.
    if (auto address = store_.fullAddress()) views.push_back(makeLabel(*address, TextStyle::body));
    views.push_back(makeButton(confirmTitle, [weak] {
        // The callback may be unset, and calling an empty std::function would throw, so it is
        // tested first. The prompt does not dismiss itself after either button.
        if (auto self = weak.lock(); self && self->confirmStoreAction) self->confirmStoreAction();
    }));
    views.push_back(makeButton(changeTitle, [weak] {
        if (auto self = weak.lock(); self && self->changeStoreAction) self->changeStoreAction();
    }));
    // The stack shows the views in the order they were collected: question, name, address if
    // present, confirm, change.
    addMarginStack(*view(), views);
}

}  // namespace linkprobekit
