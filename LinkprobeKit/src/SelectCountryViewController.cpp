#include "LinkprobeKit/SelectCountryViewController.hpp"

#include <map>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Bedrock/DataProtocols.hpp"
#include "Bedrock/JSONDecoder.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/StoreScenes.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/NavigationController.hpp"

namespace linkprobekit {

using namespace orbis::ui;

namespace {

icu::UnicodeString composed(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString result = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : result;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::unique_ptr<icu::BreakIterator> characters(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    iterator->setText(text);
    return iterator;
}

icu::UnicodeString lowered(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    return composed(unicode);
}

}  // namespace

std::string firstCharacter(const std::string& text) {
    const icu::UnicodeString unicode = composed(icu::UnicodeString::fromUTF8(text));
    auto iterator = characters(unicode);
    if (!iterator) return utf8(unicode.tempSubString(0, 1));
    iterator->first();
    const int32_t end = iterator->next();
    return utf8(unicode.tempSubString(0, end == icu::BreakIterator::DONE ? unicode.length() : end));
}

bool beginsIgnoringCase(const std::string& text, const std::string& prefix) {
    const icu::UnicodeString name = lowered(text);
    const icu::UnicodeString start = lowered(prefix);
    if (!name.startsWith(start)) return false;
    if (start.length() == 0 || start.length() == name.length()) return true;
    // A match must end between two characters, not inside one.
    auto iterator = characters(name);
    return !iterator || iterator->isBoundary(start.length());
}

std::shared_ptr<TextField> SelectCountryViewController::searchController() {
    if (!searchField_) {
        searchField_ = std::make_shared<TextField>(Rect{0, 0, 320, 44});
        searchField_->setPlaceholder("Search");
        searchField_->setClearButtonMode(TextField::ViewMode::whileEditing);
        searchField_->setReturnKeyType(ReturnKeyType::search);
    }
    return searchField_;
}

void SelectCountryViewController::viewDidLoad() {
    loadCountriesList();
    updateCountryIndexes();
    auto field = searchController();
    std::weak_ptr<SelectCountryViewController> weak =
        std::dynamic_pointer_cast<SelectCountryViewController>(shared_from_this());
    field->setDelegate(weak);
    field->addAction(ControlEvent::editingChanged, [weak](Control& control) {
        if (auto picker = weak.lock()) picker->updateSearchResults(static_cast<TextField&>(control).text());
    });
    // Kept visible while scrolling, above the list.
    tableView()->setTableHeaderView(field);
}

void SelectCountryViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    setTitle("Select Country");
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
    std::weak_ptr<SelectCountryViewController> weak =
        std::dynamic_pointer_cast<SelectCountryViewController>(shared_from_this());
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(SystemItem::cancel, [weak](BarButtonItem&) {
        if (auto picker = weak.lock()) picker->cancelButtonTapped();
    }));
}

void SelectCountryViewController::loadCountriesList() {
    auto path = LinkprobeKit::bundle().url("countries", "json");
    if (!path) return;
    bedrock::Value document;
    try {
        document = bedrock::JSONDecoder::parse(bedrock::readDataFromFile(*path));
    } catch (const std::exception& error) {
        logError(error, "Failed to load countries.");
        return;
    }
    const bedrock::Dictionary* object = document.asDictionary();
    const bedrock::Value* content = object ? object->find("content") : nullptr;
    const bedrock::Array* entries = content ? content->asArray() : nullptr;
    if (!entries) return;
    std::vector<std::string> names;
    for (const bedrock::Value& entry : *entries) {
        const bedrock::Dictionary* members = entry.asDictionary();
        if (!members) return;
        std::string name;
        for (const auto& key : members->keys()) {
            const std::string* text = members->find(key)->asText();
            if (!text) return;
            if (key == "name") name = *text;
        }
        if (!name.empty()) names.push_back(std::move(name));
    }
    countries = names;
    displayedCountries = std::move(names);
}

void SelectCountryViewController::updateCountryIndexes() {
    std::map<std::string, std::vector<std::string>> sections;  // ordered by scalar values of the NFC key
    for (const auto& name : displayedCountries) sections[firstCharacter(name)].push_back(name);
    indexTitles.clear();
    sectionedCountries.clear();
    for (auto& [title, names] : sections) {
        indexTitles.push_back(title);
        sectionedCountries.push_back(std::move(names));
    }
}

void SelectCountryViewController::updateSearchResults(std::optional<std::string> searchText) {
    if (!searchText) {
        displayedCountries = countries;
        isSearching = false;
    } else {
        displayedCountries.clear();
        for (const auto& name : countries)
            if (beginsIgnoringCase(name, *searchText)) displayedCountries.push_back(name);
        isSearching = true;
    }
    updateCountryIndexes();
    tableView()->reloadData();
}

std::optional<std::vector<std::string>> SelectCountryViewController::sectionIndexTitles() const {
    if (isSearching) return std::nullopt;
    return indexTitles;
}

int SelectCountryViewController::numberOfRowsInSection(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sectionedCountries.size())) return 0;
    return static_cast<int>(sectionedCountries[static_cast<std::size_t>(section)].size());
}

std::shared_ptr<TableViewCell> SelectCountryViewController::cellForRowAt(TableView& table, IndexPath indexPath) {
    auto cell = table.dequeueReusableCell(cellIdentifier);
    if (!cell) cell = std::make_shared<TableViewCell>(CellStyle::default_, std::string(cellIdentifier));
    cell->textLabel()->setText(
        sectionedCountries.at(static_cast<std::size_t>(indexPath.section)).at(static_cast<std::size_t>(indexPath.row)));
    return cell;
}

void SelectCountryViewController::didSelectRowAt(TableView& table, IndexPath indexPath) {
    auto cell = table.cellForRow(indexPath);
    selectedCountry = cell ? cell->textLabel()->text() : std::nullopt;
    if (searchField_) searchField_->resignFirstResponder();
    if (hasSegue(scenes::unwindFromSelectedCountrySegue)) performSegue(scenes::unwindFromSelectedCountrySegue, this);
}

void SelectCountryViewController::cancelButtonTapped() {
    selectedCountry.reset();
    dismiss(true);
}

bool SelectCountryViewController::textFieldShouldClear(TextField& field) {
    field.setText("");
    updateSearchResults(std::nullopt);
    return false;
}

}  // namespace linkprobekit
