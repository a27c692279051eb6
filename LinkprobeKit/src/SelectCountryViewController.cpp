/*
 * Lists the countries of a bundled JSON file in sections by first character and narrows them while
 * the user types. `countries` holds the full list, `displayedCountries` the names that match, and
 * updateCountryIndexes splits these into `indexTitles` and `sectionedCountries`, from which the
 * table is answered. After a change of `displayedCountries` the sections must therefore be rebuilt
 * before the table reloads. The choice is left in `selectedCountry`, which is empty after a
 * cancel.
 */
#include "LinkprobeKit/SelectCountryViewController.hpp"

#include <map>
#include <memory>

#include "BedrockValue/DataProtocols.hpp"
#include "BedrockValue/JSONDecoder.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ManualCheckStoryboard.hpp"
#include "Orbis/ICULibrary.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/NavigationController.hpp"

namespace linkprobekit {

using namespace orbis::ui;

namespace {

// The picker's texts in UTF-16, as ICU counts offsets.
std::u16string utf16(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    return orbis::unicode::fromUTF8(text, status);
}

std::string utf8(std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    return orbis::unicode::toUTF8(text, status);
}

// NFC makes an accented letter equal whether it was stored as one code point or as a letter plus a
// mark, so both forms share a section and match the same search. When composing fails, the text is
// used as it came.
std::u16string composed(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string result = orbis::unicode::composed(text, status);
    return U_FAILURE(status) ? text : result;
}

// ICU, once an iterator has been made with it.
const orbis::ICULibrary& icu() {
    return *orbis::icuLibrary().body();
}

// unique_ptr calls its deleter for non-null pointers only, so icu() is reached here only after ICU
// has opened an iterator.
struct CloseBreakIterator {
    void operator()(UBreakIterator* iterator) const { icu().ubrk_close(iterator); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, CloseBreakIterator>;

// User-perceived characters by the root locale's rules; `text` must outlive
// the iterator. None when ICU is not there.
BreakIterator characters(const std::u16string& text) {
    // Must come before icu(), which dereferences the library without asking whether it loaded.
    if (orbis::icuLibrary().isFailure()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    BreakIterator iterator(
        icu().ubrk_open(UBRK_CHARACTER, "", text.data(), static_cast<int32_t>(text.size()), &status));
    if (U_FAILURE(status)) return nullptr;
    return iterator;
}

// Lowers first and composes last, so that both sides of a comparison are in NFC whatever lowering
// made of them.
std::u16string lowered(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string lower = orbis::unicode::lowerCased(utf16(text), "", status);
    return composed(lower);
}

}  // namespace

// Gives the section key of a name. The end of the first character is the first boundary after
// offset 0, so a base letter keeps marks that have no composed form. Empty text gives an empty
// key.
std::string firstCharacter(const std::string& text) {
    const std::u16string unicode = composed(utf16(text));
    auto iterator = characters(unicode);
    // Without an iterator, one UTF-16 unit has to do as the first character.
    if (!iterator) return utf8(std::u16string_view(unicode).substr(0, 1));
    const int32_t end = icu().ubrk_following(iterator.get(), 0);
    return utf8(std::u16string_view(unicode).substr(0, end == UBRK_DONE ? unicode.size() : std::size_t(end)));
}

bool beginsIgnoringCase(const std::string& text, const std::string& prefix) {
    const std::u16string name = lowered(text);
    const std::u16string start = lowered(prefix);
    if (!name.starts_with(start)) return false;
    // An empty prefix matches any name, and a prefix as long as the name ends where the name ends,
    // so neither needs the boundary test.
    if (start.empty() || start.size() == name.size()) return true;
    // A match must end between two characters, not inside one.
    auto iterator = characters(name);
    // The offset counts UTF-16 units of the lowered name, the same text the iterator was opened
    // on. Without an iterator the plain prefix match counts.
    return !iterator || icu().ubrk_isBoundary(iterator.get(), static_cast<int32_t>(start.size()));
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

// The list has to be loaded before the sections are built from it. shared_from_this needs the
// controller to be owned by a shared_ptr already.
void SelectCountryViewController::viewDidLoad() {
    loadCountriesList();
    updateCountryIndexes();
    auto field = searchController();
    // The controller owns the search field, so a strong reference in the field's action would keep
    // both alive for good.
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

// Expects an object whose "content" is an array of objects with text members only. Loading is all
// or nothing: one malformed entry returns before the assignments at the end, and the lists stay as
// they were.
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
        // Members other than "name" are not kept, but one that is not text still rejects the
        // document.
        for (const auto& key : members->keys()) {
            const std::string* text = members->find(key)->asText();
            if (!text) return;
            if (key == "name") name = *text;
        }
        // An entry without a name, or with an empty one, is skipped and does not reject the rest.
        if (!name.empty()) names.push_back(std::move(name));
    }
    // Copy first, then move: `names` is empty afterwards.
    countries = names;
    displayedCountries = std::move(names);
}

// Position i in `indexTitles` belongs to position i in `sectionedCountries`. Chad, Angola, Cuba
// give the titles A, C and the rows [Angola], [Chad, Cuba]: titles are sorted by the map, while
// names keep their list order within a section.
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

// No text at all ends the search. Empty text is still a search: it matches all names but keeps
// `isSearching` set, which hides the section index.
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
    // Compared as int before the cast, since a negative section would turn into a huge index.
    if (section < 0 || section >= static_cast<int>(sectionedCountries.size())) return 0;
    return static_cast<int>(sectionedCountries[static_cast<std::size_t>(section)].size());
}

std::shared_ptr<TableViewCell> SelectCountryViewController::cellForRowAt(TableView& table, IndexPath indexPath) {
    auto cell = table.dequeueReusableCell(cellIdentifier);
    if (!cell) cell = std::make_shared<TableViewCell>(CellStyle::default_, std::string(cellIdentifier));
    // A reused cell still shows its former country, so the text is set each time. at() throws on a
    // path that no longer fits the sections.
    cell->textLabel()->setText(
        sectionedCountries.at(static_cast<std::size_t>(indexPath.section)).at(static_cast<std::size_t>(indexPath.row)));
    return cell;
}

void SelectCountryViewController::didSelectRowAt(TableView& table, IndexPath indexPath) {
    auto cell = table.cellForRow(indexPath);
    // Set before the segue, which hands over this controller as the sender. Without a cell there
    // is no selection.
    selectedCountry = cell ? cell->textLabel()->text() : std::nullopt;
    if (searchField_) searchField_->resignFirstResponder();
    if (hasSegue(scenes::unwindFromSelectedCountrySegue)) performSegue(scenes::unwindFromSelectedCountrySegue, this);
}

void SelectCountryViewController::cancelButtonTapped() {
    selectedCountry.reset();
    dismiss(true);
}

// The field is emptied here, so false tells it that nothing is left to clear. Passing no text,
// unlike deleting the last letter, leaves search mode and brings the section index back.
bool SelectCountryViewController::textFieldShouldClear(TextField& field) {
    field.setText("");
    updateSearchResults(std::nullopt);
    return false;
}

}  // namespace linkprobekit
