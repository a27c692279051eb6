#pragma once
// The country picker of the store details form: the names of the library's
// country list ("countries.json": {"content": [{"name": ...}, ...]}) in
// unlabelled sections by first character, with a section index, filtered by
// a search field that matches the beginning of a name. Choosing a row
// unwinds to the form with the name ("UnwindFromSelectedCountry"); cancel
// dismisses the picker without one. A scene of the storyboard "ManualCheck",
// shown modally.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/TableViewController.hpp"
#include "Orbis/UI/TextField.hpp"

namespace linkprobekit {

class SelectCountryViewController : public orbis::ui::TableViewController, public orbis::ui::TextFieldDelegate {
public:
    static constexpr const char* cellIdentifier = "CountryCell";

    SelectCountryViewController() = default;

    std::optional<std::string> selectedCountry;
    std::vector<std::string> countries;
    std::vector<std::string> displayedCountries;
    std::vector<std::string> indexTitles;
    std::vector<std::vector<std::string>> sectionedCountries;
    bool isSearching = false;
    // The search field shown above the list, made on first use.
    std::shared_ptr<orbis::ui::TextField> searchController();

    void loadCountriesList();
    void cancelButtonTapped();
    void updateCountryIndexes();
    // The search field's text; none when the field reports no text at all
    // (its clear button).
    void updateSearchResults(std::optional<std::string> searchText);
    // The section index: indexTitles, none while searching.
    std::optional<std::vector<std::string>> sectionIndexTitles() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int numberOfSections(orbis::ui::TableView&) override { return static_cast<int>(sectionedCountries.size()); }
    int numberOfRowsInSection(orbis::ui::TableView&, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;
    bool textFieldShouldClear(orbis::ui::TextField& field) override;

private:
    std::shared_ptr<orbis::ui::TextField> searchField_;
};

// Text helpers of the picker (ICU): the first user-perceived character in
// canonical composition, and whether `text` begins with `prefix` ignoring
// case (Unicode default lower-casing, no locale rules) on whole characters.
std::string firstCharacter(const std::string& text);
bool beginsIgnoringCase(const std::string& text, const std::string& prefix);

}  // namespace linkprobekit
