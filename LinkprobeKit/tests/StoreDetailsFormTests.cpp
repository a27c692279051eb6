// The store details form and its country picker: the required store ID,
// picking and cancelling a country, a submission to the signed service on
// loopback with its dialogs and unwind, a failed one with its log entry, and
// the address view's placeholder. The picker's sections and search run on a
// country list with accented and non-Latin names.

#include <gtest/gtest.h>

#include "BedrockValue/JSONDecoder.hpp"
#include "Chronicle/Logger.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/NetworkTestResultEncodable.hpp"
#include "LinkprobeKit/SelectCountryViewController.hpp"
#include "LinkprobeKit/SubmitInfoViewController.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "StoreScreenTestSupport.hpp"

namespace {

using namespace linkprobekit;
using namespace linkprobetest;
using orbis::ui::NavigationController;
using orbis::ui::Storyboard;

// File order; "Équateur" is written decomposed (E + combining acute).
const std::string countriesFile = R"({"content": [
  {"code": "BG", "name": "Bulgaria"}, {"code": "BE", "name": "Belgium"},
  {"code": "AX", "name": "Åland Islands"}, {"code": "GB", "name": "United Kingdom"},
  {"code": "TZ", "name": "Tanzania, United Republic of"}, {"code": "AT", "name": "Österreich"},
  {"code": "GR", "name": "Ελλάδα"}, {"code": "JP", "name": "日本"}, {"code": "IE", "name": "Éire"},
  {"code": "EC", "name": "E\u0301quateur"}, {"code": "XX"}, {"code": "YY", "name": ""}]})";

// The log is shared by the tests in the process, so callers compare the number of entries before
// and after a step instead of expecting a fixed total.
std::vector<chronicle::LogEntry> entriesWith(const std::string& text) {
    return chronicle::Logger::entries([&](const chronicle::LogEntry& entry) {
        return entry.module == "com.kelda.vzr.linkprobekit" && entry.text.starts_with(text);
    });
}

// Puts a countries file (or none) into a bundle of its own for the test.
class CountriesBundle {
public:
    // Without a file the bundle still points to an existing but empty folder, which is the case of
    // a missing resource.
    explicit CountriesBundle(std::optional<std::string> file) {
        if (file) vitrine::testing::writeFile(folder_ / "countries.json", *file);
        LinkprobeKit::setBundle(orbis::Bundle(folder_.path()));
    }
    // Puts the former bundle back. This runs before the folder member is destroyed, so the library
    // is not left pointing at a deleted folder.
    ~CountriesBundle() { LinkprobeKit::setBundle(original_); }

private:
    // Initialised before the constructor's body installs the new bundle, so it holds the one that
    // was in use until then.
    orbis::Bundle original_ = LinkprobeKit::bundle();
    vitrine::testing::TemporaryDirectory folder_;
};

// Flattens the sections into one list in display order. A row without text appears as a question
// mark, so it shows up in a comparison instead of vanishing.
std::vector<std::string> names(orbis::ui::TestDriver& driver, orbis::ui::TableView& table) {
    std::vector<std::string> shown;
    for (const auto& section : driver.table(table))
        for (const auto& row : section.rows) shown.push_back(row.text.value_or("?"));
    return shown;
}

std::shared_ptr<SelectCountryViewController> makePicker() {
    // The storyboards have to be registered before one can be looked up by name.
    registerLinkprobeStoryboards();
    return std::dynamic_pointer_cast<SelectCountryViewController>(
        Storyboard::named("ManualCheck")->instantiateViewController(scenes::selectCountry));
}

TEST(CountryPicker, SectionsByFirstCharacterInScalarOrderKeepingTheFileOrder) {
    CountriesBundle bundle(countriesFile);
    orbis::ui::TestDriver driver;
    auto picker = makePicker();
    driver.show(std::make_shared<NavigationController>(picker));
    EXPECT_EQ(picker->title(), "Select Country");
    // The file has twelve entries. XX has no name and YY an empty one, and both are left out.
    EXPECT_EQ(picker->countries.size(), 10u);
    // The order follows the code points and not a language's alphabet: Å (U+00C5) comes after U,
    // and the Greek capital Ε (U+0395) after Ö (U+00D6).
    EXPECT_EQ(picker->indexTitles, (std::vector<std::string>{"B", "T", "U", "Å", "É", "Ö", "Ε", "日"}));
    EXPECT_EQ(picker->sectionIndexTitles(), picker->indexTitles);
    // Within a section nothing is sorted: Bulgaria stands before Belgium because the file lists it
    // first.
    EXPECT_EQ(picker->sectionedCountries[0], (std::vector<std::string>{"Bulgaria", "Belgium"}));
    // One name starts with a composed É and the other with E and a combining accent. Both count as
    // the same character, so they share a section.
    EXPECT_EQ(picker->sectionedCountries[4], (std::vector<std::string>{"Éire", "E\u0301quateur"}));
    EXPECT_EQ(names(driver, *picker->tableView()).size(), 10u);
}

TEST(CountryPicker, SearchMatchesTheBeginningOfWholeCharactersIgnoringCase) {
    CountriesBundle bundle(countriesFile);
    orbis::ui::TestDriver driver;
    auto picker = makePicker();
    driver.show(std::make_shared<NavigationController>(picker));
    struct Case {
        std::optional<std::string> text;
        std::vector<std::string> shown;
        // Empty text and no text show the same ten rows but differ here: an open search field with
        // nothing typed still counts as searching.
        bool searching;
    } cases[] = {
        {"uni", {"United Kingdom"}, true},
        {"UNI", {"United Kingdom"}, true},
        {"ελ", {"Ελλάδα"}, true},
        {"ΕΛΛΆ", {"Ελλάδα"}, true},
        {"e", {}, true},  // "É" is one character, not "E"
        {"é", {"Éire", "E\u0301quateur"}, true},
        {"e\u0301", {"Éire", "E\u0301quateur"}, true},
        {"日", {"日本"}, true},
        {"",
         {"Bulgaria", "Belgium", "Tanzania, United Republic of", "United Kingdom", "Åland Islands", "Éire",
          "E\u0301quateur", "Österreich", "Ελλάδα", "日本"},
         true},
        {std::nullopt,
         {"Bulgaria", "Belgium", "Tanzania, United Republic of", "United Kingdom", "Åland Islands", "Éire",
          "E\u0301quateur", "Österreich", "Ελλάδα", "日本"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(no text)"));
        picker->updateSearchResults(c.text);
        EXPECT_EQ(names(driver, *picker->tableView()), c.shown);
        EXPECT_EQ(picker->isSearching, c.searching);
        // The index beside the table is present only outside a search, so it is missing for empty
        // text too, although the whole list is showing.
        EXPECT_EQ(picker->sectionIndexTitles().has_value(), !c.searching);
    }
    // Typing into the search field searches as the text changes.
    driver.type(*picker->searchController(), "Be");
    EXPECT_EQ(names(driver, *picker->tableView()), std::vector<std::string>{"Belgium"});
}

// Emoji sequences, flags, combining marks and CR LF are single characters;
// an invalid byte reads as U+FFFD.
TEST(CountryPicker, CharactersAreWholeGraphemeClusters) {
    // Four code points: woman, skin tone, zero-width joiner and rocket. They form one character,
    // so a prefix holding only the woman must not match.
    const std::string astronaut = "\U0001F469\U0001F3FD\u200D\U0001F680";
    // The first character comes back in composed form: e with a combining acute becomes U+00E9,
    // and the three Hangul parts become the syllable U+AC01. Of the four regional indicators, the
    // first two make up one flag. Empty text has no first character and gives an empty string.
    const struct {
        std::string text, first;
    } firsts[] = {
        {astronaut + " crew", astronaut},
        {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"},
        {"e\u0301x", "\u00e9"},
        {"\u1100\u1161\u11a8x", "\uac01"},
        {"\r\nx", "\r\n"},
        {"\xffx", "\ufffd"},
        {"", ""},
    };
    for (const auto& c : firsts) EXPECT_EQ(firstCharacter(c.text), c.first) << c.text;

    // Both sides are lower-cased and then compared by whole characters. The dotted capital İ
    // becomes i with a combining dot, so a plain i does not match it, while i with the dot
    // followed by S does.
    const struct {
        std::string text, prefix;
        bool begins;
    } prefixes[] = {
        {astronaut + " crew", "\U0001F469", false},
        {astronaut + " crew", astronaut, true},
        {"\u0130stanbul", "i", false},  // lower case: i + combining dot above
        {"\u0130stanbul", "i\u0307S", true},
        {"e\u0301x", "E", false},
        {"\r\nx", "\r", false},
        {"x\xff", "X\ufffd", true},
    };
    for (const auto& c : prefixes)
        EXPECT_EQ(beginsIgnoringCase(c.text, c.prefix), c.begins) << c.text << " " << c.prefix;
}

TEST(CountryPicker, AnUnusableListLeavesThePickerEmpty) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        // Only text that cannot be parsed is logged. A missing file, or valid JSON of the wrong
        // shape, gives an empty list without an entry.
        bool logged;
    } cases[] = {
        {"no resource", std::nullopt, false},
        {"not JSON", "{\"content\": [", true},
        {"a number among the members", R"({"content": [{"name": "Chad"}, {"name": "Mali", "code": 466}]})", false},
        {"no content", R"({"countries": []})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountriesBundle bundle(c.file);
        const std::size_t before = entriesWith("Failed to load countries.").size();
        auto picker = makePicker();
        // Loading the view is what reads the list, so no window or driver is needed here.
        picker->loadViewIfNeeded();
        EXPECT_TRUE(picker->countries.empty());
        EXPECT_EQ(picker->tableView()->numberOfSections(), 0);
        EXPECT_EQ(entriesWith("Failed to load countries.").size(), before + (c.logged ? 1 : 0));
    }
}

class StoreDetailsFormTest : public StoreServiceFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, because the lines below use the result and the driver that
        // belong to it.
        StoreServiceFixture::SetUp();
        results->result = run;
        nav = std::make_shared<NavigationController>(results);
        // The results screen lies under the form in the stack, as the unwind after a successful
        // submission needs a screen to return to.
        driver.show(nav);
        form = std::dynamic_pointer_cast<SubmitInfoViewController>(
            Storyboard::named("ManualCheck")->instantiateViewController(scenes::submitInfo));
        // The form gets its result before it is pushed, so it is complete when its view appears.
        form->result = run;
        nav->pushViewController(form, false);
        driver.finishAnimations();
    }
    void submit() { driver.tapBarButton(*form->navigationItem().rightBarButtonItem()); }
    // Goes through the picker as a user would. An empty name stands for Cancel and taps the left
    // button. The picker is presented in a navigation controller of its own, so it is found
    // through the presented controller and not on the form's stack. In both cases it must be gone
    // at the end.
    void chooseCountry(const std::string& name) {
        driver.tapRow(*form->tableView(), {1, 0});
        driver.finishAnimations();
        auto* pickerNav = dynamic_cast<NavigationController*>(driver.presented());
        ASSERT_TRUE(pickerNav);
        auto picker = std::dynamic_pointer_cast<SelectCountryViewController>(pickerNav->viewControllers().front());
        if (name.empty()) {
            driver.tapBarButton(*picker->navigationItem().leftBarButtonItem());
        } else {
            driver.tapText(name);
        }
        driver.finishAnimations();
        EXPECT_EQ(driver.presented(), nullptr);
    }

    // Built with the fixture and thus before the set-up runs, so the country list is in place
    // before the picker can be opened.
    CountriesBundle countries{countriesFile};
    std::shared_ptr<StandInResultsScreen> results = std::make_shared<StandInResultsScreen>();
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<SubmitInfoViewController> form;
};

TEST_F(StoreDetailsFormTest, AnEmptyStoreIDIsRefusedAndNothingIsWrittenOrSent) {
    auto sections = driver.table(*form->tableView());
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].header, "Store Kelda ID (Required)");
    EXPECT_EQ(sections[1].header, "Store Country");
    EXPECT_EQ(sections[2].header, "Store Brand");
    EXPECT_EQ(sections[3].header, "Store Address");
    // A brand is typed so that there is something to write. The check at the end then shows that a
    // refused form stores none of its fields.
    driver.type(*form->storeBrandInput, "Brand");
    submit();
    auto* alert = driver.presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "No Store Kelda ID");
    EXPECT_EQ(alert->message(),
              "You did not provide a Store Kelda ID. We require this field to associate the result to your store. "
              "Please enter your store's KeldaID and then submit again.");
    driver.tapAlertAction("OK");
    driver.finishAnimations();
    EXPECT_EQ(driver.presented(), nullptr);
    EXPECT_FALSE(run->userGivenStoreBrand());
    // No request of any kind has reached the service, so the ID is checked before sending starts.
    EXPECT_TRUE(server.server().arrived().empty());
}

TEST_F(StoreDetailsFormTest, ASubmissionIsSignedShowsItsDialogsAndUnwindsToTheResults) {
    // The check is for empty text alone, so a single space is accepted and later stored as it is.
    driver.type(*form->keldaIDInput, " ");  // not trimmed: passes
    driver.type(*form->storeBrandInput, "Kelda Corner");
    chooseCountry("Österreich");
    EXPECT_EQ(form->selectedCountry, "Österreich");
    EXPECT_EQ(form->selectCountryCell->textLabel()->text(), "Österreich");
    chooseCountry("");  // cancelled: the earlier choice stays
    EXPECT_EQ(form->selectedCountry, "Österreich");

    submit();
    // The titles are collected in order, as the progress dialog gives way to the closing one
    // without a tap from the test.
    EXPECT_EQ(watchAlerts(2), (std::vector<std::string>{"Submitting Results...", "Submit Successful"}));
    EXPECT_EQ(driver.presentedAlert()->message(),
              "Your results were received by Kelda and will be forwarded to the relevant individuals.");
    driver.tapAlertAction("Ok");
    // Returning to the results waits for the closing dialog's tap. Both the pop and the dismissal
    // have to finish before the stored values are checked.
    ASSERT_TRUE(until([&] { return nav->viewControllers().size() == 1 && !driver.presented(); }));

    EXPECT_EQ(run->storeID(), " ");
    EXPECT_EQ(run->userGivenStoreBrand(), "Kelda Corner");
    EXPECT_EQ(run->userGivenStoreCountry(), "Österreich");
    // An address left blank is stored as an empty string, not as a missing value and not as the
    // placeholder shown in the view.
    EXPECT_EQ(run->userGivenStoreAddress(), "");  // never the placeholder
    auto posts = arrivedAt("/views/linkprobe/api/v1/message");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(server.verified(), std::vector<bool>{true});
    // The expected body is encoded from the result after the submission, so it matches only if the
    // form's values were written before the upload was built. Comparing parsed JSON leaves
    // formatting out of it.
    linkprobekit::testing::expectSameJSON(
        bedrock::JSONDecoder::parse(posts[0].body),
        bedrock::JSONDecoder::parse(NetworkTestResultEncodable(*run, std::nullopt).jsonString(false)));
}

TEST_F(StoreDetailsFormTest, AFailedUploadKeepsTheFormAndLogsTheBodySent) {
    submitStatus = 500;
    // A country from an earlier attempt is on the result. Submitting without choosing one must
    // clear it, even though the upload then fails.
    run->setUserGivenStoreCountry("Earlier");
    driver.type(*form->keldaIDInput, "4711");
    const std::size_t before = entriesWith("Error submitting results.").size();
    submit();
    EXPECT_EQ(watchAlerts(2), (std::vector<std::string>{"Submitting Results...", "Submit Failed"}));
    EXPECT_EQ(driver.presentedAlert()->message(), "We were unable to submit your results. Please try again later.");
    driver.tapAlertAction("Ok");
    driver.finishAnimations();
    // After a failure the form stays on top, so the user can submit again without filling it in
    // anew.
    EXPECT_EQ(nav->viewControllers().back(), form);
    EXPECT_FALSE(run->userGivenStoreCountry());  // no country chosen this time

    auto entries = entriesWith("Error submitting results.");
    ASSERT_EQ(entries.size(), before + 1);
    // The log entry carries the body as text under testResult. It has to equal what the service
    // received, so the failed submission can be read back from the log.
    const std::string logged = *entries.back().userInfo->find("testResult")->asText();
    auto sent = bedrock::JSONDecoder::parse(arrivedAt("/views/linkprobe/api/v1/message").at(0).body);
    linkprobekit::testing::expectSameJSON(bedrock::JSONDecoder::parse(logged), sent);
    // The log and the request have just been found equal, so this holds for both: neither has a
    // token member.
    EXPECT_FALSE(sent.get("token"));
}

TEST(PlaceholderTextView, ShowsThePlaceholderOnlyWhileEmptyAndNotEditing) {
    const auto grey = orbis::ui::Color::rgb(0.84, 0.84, 0.84, 1.0);
    const auto blue = orbis::ui::Color::rgb(0, 0, 1, 1);
    orbis::ui::TestDriver driver;
    auto screen = std::make_shared<orbis::ui::ViewController>();
    // The view needs a screen that is being shown, since it has to become first responder further
    // down.
    driver.show(screen);
    auto view = std::make_shared<PlaceholderTextView>(orbis::ui::Rect{0, 0, 200, 100});
    screen->view()->addSubview(view);
    view->setPlaceHolderText("1 Market Street");
    EXPECT_EQ(view->text(), "1 Market Street");
    // The qualified call reads the colour in force in the base class, which is the grey of the
    // placeholder while that is showing.
    EXPECT_EQ(view->TextView::textColor(), grey);
    // The placeholder is held in the view's ordinary text, so text() cannot tell it from input.
    // Code that stores the address has to use userEnteredText().
    EXPECT_EQ(view->userEnteredText(), "");

    // A colour set while the placeholder is showing is remembered and not applied. It appears once
    // editing starts, as the blue below shows.
    view->setTextColor(blue);  // the placeholder keeps its grey
    EXPECT_EQ(view->TextView::textColor(), grey);
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_EQ(view->text(), "");
    EXPECT_EQ(view->TextView::textColor(), blue);
    view->resignFirstResponder();  // left empty: the placeholder returns
    EXPECT_TRUE(view->placeHolderInUse());
    EXPECT_EQ(view->text(), "1 Market Street");
    EXPECT_EQ(view->TextView::textColor(), grey);

    view->becomeFirstResponder();
    // With text typed, giving up focus must not bring the placeholder back, and the typed text is
    // what counts as entered.
    view->insertText("2 Side Road");
    view->resignFirstResponder();
    EXPECT_EQ(view->userEnteredText(), "2 Side Road");
    view->setTextColor(orbis::ui::Color::black());  // typed text takes it at once
    EXPECT_EQ(view->TextView::textColor(), orbis::ui::Color::black());
}

}  // namespace
