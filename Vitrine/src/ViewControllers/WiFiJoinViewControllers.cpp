/*
 * Provides the two screens that collect Wi-Fi credentials, and the table row for a network. One
 * screen asks for name and password, the other only for the password of a network it was given. In
 * both, cellForRowAt remembers the text field of the row it fills, and joinPressed later reads
 * that field and hands over to WiFiController::joinWifi. The Join button and the Return key both
 * end in joinPressed. The row type is built in code and registered under a nib name when the
 * program's statics are initialized.
 */
#include "Vitrine/ViewControllers/WiFiJoinViewControllers.hpp"

#include <cstdio>
#include <cstdlib>

#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Veneer/NibLoadable.hpp"
#include "Veneer/TableViewRegistration.hpp"
#include "Vitrine/Utilities/Localized.hpp"
#include "Vitrine/Utilities/NavigationTitle.hpp"
#include "Vitrine/ViewControllers/WiFiController.hpp"
#include "Vitrine/Views/TextWithTextFieldCell.hpp"

namespace vitrine {

namespace {

using orbis::ui::AlertAction;
using orbis::ui::AlertController;

// The cell's outlets; a nib without them is a fault of the build.
struct Outlets {
    std::shared_ptr<orbis::ui::Label> title;
    std::shared_ptr<orbis::ui::TextField> field;
};
// Stops the program if either outlet is missing, so callers can use both members without testing
// them.
Outlets outlets(const TextWithTextFieldCell& cell) {
    Outlets found{cell.titleLabel(), cell.textField()};
    if (!found.title || !found.field) {
        std::fprintf(stderr, "TextWithTextFieldCell: the nib's outlets are not connected\n");
        std::abort();
    }
    return found;
}

// Spaces and tabs off both ends; line breaks stay.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // For " Cafe " the first kept index is 1 and the last is 4, so the length is 4 - 1 + 1 = 4 and
    // "Cafe" remains. Text made only of spaces and tabs has already returned as empty above.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Works for any screen type that has a joinPressed method and is already owned by a shared_ptr,
// which shared_from_this requires.
template <class Screen>
std::shared_ptr<orbis::ui::BarButtonItem> joinButton(Screen& screen) {
    // The cast is needed because shared_from_this yields a base type without joinPressed. The weak
    // pointer breaks the ring in which the screen holds the button, the button its handler, and
    // the handler the screen.
    std::weak_ptr<Screen> weak = std::static_pointer_cast<Screen>(screen.shared_from_this());
    return std::make_shared<orbis::ui::BarButtonItem>(localized("Join"), orbis::ui::BarButtonItemStyle::plain,
                                                      [weak](orbis::ui::BarButtonItem&) {
                                                          if (auto self = weak.lock()) self->joinPressed();
                                                      });
}

}  // namespace

// MARK: Other network

OtherWiFiViewController::OtherWiFiViewController() : TableViewController(orbis::ui::TableView::Style::grouped) {}

void OtherWiFiViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // The cell type must be registered before the table first asks for rows, since cellForRowAt
    // dequeues it.
    veneer::registerCell<TextWithTextFieldCell>(*tableView());
    vitrine::setTitle(navigationItem(), localized("Other Network"), localized("Enter network information"));
    navigationItem().setRightBarButtonItem(joinButton(*this));
}

void OtherWiFiViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    tableView()->layoutIfNeeded();  // the rows, and so the fields, are made on the first layout
    if (wifiNameTextField) wifiNameTextField->becomeFirstResponder();
}

std::shared_ptr<orbis::ui::TableViewCell> OtherWiFiViewController::cellForRowAt(orbis::ui::TableView& table,
                                                                                orbis::ui::IndexPath indexPath) {
    // The section number indexes sections below, so anything outside its range gets a plain empty
    // cell. The negative test comes before the cast to size_t, which would turn -1 into a huge
    // index.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sections.size()))
        return std::make_shared<orbis::ui::TableViewCell>();
    auto cell = veneer::dequeueReusableCell<TextWithTextFieldCell>(table, indexPath);
    auto [title, field] = outlets(*cell);
    std::weak_ptr<OtherWiFiViewController> self = std::static_pointer_cast<OtherWiFiViewController>(shared_from_this());
    // Being the delegate is what brings the Return key to textFieldShouldReturn. The screen is
    // handed over as a weak_ptr, so this call passes no ownership of it.
    field->setDelegate(self);
    switch (sections[static_cast<std::size_t>(indexPath.section)]) {
        case OtherSection::wifiName:
            title->setText(localized("Name"));
            field->setPlaceholder(localized("Network Name"));
            // Set explicitly in both cases because a dequeued cell may have served the other row
            // before; a name field could otherwise keep hiding its text.
            field->setSecureTextEntry(false);
            // Remembered so that viewDidAppear can focus it and joinPressed can read it. Until
            // this row has been made, both have to cope with a null field.
            wifiNameTextField = field;
            break;
        case OtherSection::wifiPassword:
            title->setText(localized("Password"));
            field->setPlaceholder(localized("Network Password"));
            field->setSecureTextEntry(true);
            wifiPasswordTextField = field;
            break;
    }
    return cell;
}

void OtherWiFiViewController::didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
}

bool OtherWiFiViewController::textFieldShouldReturn(orbis::ui::TextField&) {
    joinPressed();
    return true;
}

void OtherWiFiViewController::joinPressed() {
    // Ends editing, and so puts the keyboard away, before the fields are read and an alert is
    // presented.
    view()->endEditing(true);
    // A field not yet made counts as an empty name, and so does one holding only spaces or tabs;
    // both stop at the alert below.
    const std::string name = wifiNameTextField ? trimmed(wifiNameTextField->text()) : std::string();
    if (name.empty()) {
        auto invalid = std::make_shared<AlertController>("Invalid Network Name",
                                                         "Please enter a name with non-whitespace characters.",
                                                         AlertController::Style::alert);
        invalid->addAction(std::make_shared<AlertAction>("OK", AlertAction::Style::default_));
        present(invalid, true);
        return;
    }
    // Unlike the name, the password is not trimmed, since spaces may belong to it. An empty field
    // still reaches joinWifi as a set optional holding an empty string, not as nullopt.
    const std::string password = wifiPasswordTextField ? wifiPasswordTextField->text() : std::string();
    WiFiController::joinWifi(name, password, shared_from_this());
}

// MARK: Password of a scanned network

WiFiPasswordViewController::WiFiPasswordViewController(airlink::Network network) : network(std::move(network)) {}

void WiFiPasswordViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    veneer::registerCell<TextWithTextFieldCell>(*tableView());
    // The network comes from the constructor, so its name serves as the title and is not asked
    // for; without an ssid the title is empty.
    setTitle(network.ssid.value_or(""));
    navigationItem().setRightBarButtonItem(joinButton(*this));
}

void WiFiPasswordViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    tableView()->layoutIfNeeded();
    // The field exists only once cellForRowAt has run, which the forced layout just above brings
    // about.
    if (passwordTextField) passwordTextField->becomeFirstResponder();
}

// Fills every row the same way, whatever the index path, so this screen needs no switch over
// sections.
std::shared_ptr<orbis::ui::TableViewCell> WiFiPasswordViewController::cellForRowAt(orbis::ui::TableView& table,
                                                                                   orbis::ui::IndexPath indexPath) {
    auto cell = veneer::dequeueReusableCell<TextWithTextFieldCell>(table, indexPath);
    auto [title, field] = outlets(*cell);
    std::weak_ptr<WiFiPasswordViewController> self =
        std::static_pointer_cast<WiFiPasswordViewController>(shared_from_this());
    field->setDelegate(self);
    title->setText(localized("Password"));
    field->setSecureTextEntry(true);
    // joinPressed reads the password from this field, so it must be the one in the row last
    // filled.
    passwordTextField = field;
    return cell;
}

void WiFiPasswordViewController::didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
}

bool WiFiPasswordViewController::textFieldShouldReturn(orbis::ui::TextField&) {
    joinPressed();
    return true;
}

// Takes the name from the stored network and only the password from the user, passing it on
// untrimmed as the other screen does.
void WiFiPasswordViewController::joinPressed() {
    view()->endEditing(true);
    const std::string password = passwordTextField ? passwordTextField->text() : std::string();
    WiFiController::joinWifi(network.ssid.value_or(""), password, shared_from_this());
}

// MARK: Network row

void NetworkTableCell::registerNib() {
    // The initializer of a local static runs once, even with several threads calling, so repeated
    // calls do not register the nib again.
    static const bool registered = [] {
        veneer::NibRegistry::registerNib("NetworkTableCell", [] {
            // The inner function makes a new cell with its own subviews on each call. The reuse
            // identifier is the same text as the nib name.
            auto cell = std::make_shared<NetworkTableCell>(orbis::ui::CellStyle::default_,
                                                           std::optional<std::string>("NetworkTableCell"));
            auto check = std::make_shared<orbis::ui::ImageView>();
            auto name = std::make_shared<orbis::ui::Label>();
            auto protection = std::make_shared<orbis::ui::ImageView>();
            auto strength = std::make_shared<orbis::ui::ImageView>();
            auto hotspot = std::make_shared<orbis::ui::ImageView>();
            auto symbols = std::make_shared<orbis::ui::StackView>();
            // The order in this list is the order in which the symbols enter the stack:
            // protection, strength, hotspot.
            for (const auto& symbol : {protection, strength, hotspot}) symbols->addArrangedSubview(symbol);
            // The element type is spelled out because image view, label and stack view pointers
            // differ, and a bare braced list of them would not compile here.
            for (const std::shared_ptr<orbis::ui::View>& view :
                 std::vector<std::shared_ptr<orbis::ui::View>>{check, name, symbols})
                cell->contentView()->addSubview(view);
            // These members are the row's outlets; they point to the same views just added, so
            // whoever fills the row changes what is on screen.
            cell->checkImageView = check;
            cell->wifiNameLabel = name;
            cell->protectionImageView = protection;
            cell->strengthImageView = strength;
            cell->hotspotImageView = hotspot;
            cell->networkSymbols = symbols;
            return cell;
        });
        return true;
    }();
    (void)registered;
}

namespace {
// Initializing this constant runs the registration without an explicit call; the comma operator
// drops the void result and yields true. It can run before main, so registerNib must not rely on
// anything set up there.
const bool networkCellNibRegistered = (NetworkTableCell::registerNib(), true);
}

}  // namespace vitrine
