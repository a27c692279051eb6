#pragma once
// The library's storyboards "ManualCheck" and "Results", registered with
// orbis::ui::Storyboard when the library loads. "ManualCheck" starts at the
// progress screen and holds the error and results screens, the store
// details form, the country picker and the previous results, with their
// segues; "Results" starts at the results screen. Scenes can be replaced by
// identifier (tests plug in stand-ins).

#include <functional>
#include <memory>
#include <string>

namespace orbis::ui {
class ViewController;
}

namespace linkprobekit {

class NetworkTestResult;

namespace scenes {
// Scene identifiers.
inline constexpr const char* progress = "TestProgressViewController";
inline constexpr const char* error = "ErrorViewController";
inline constexpr const char* results = "ResultsViewController";
inline constexpr const char* submitInfo = "SubmitInfoViewController";
inline constexpr const char* selectCountry = "SelectCountryViewController";
inline constexpr const char* previousResults = "PreviousResultsViewController";

// Segue identifiers.
inline constexpr const char* toSubmitInfoSegue = "ToSubmitInfo";  // results screen -> form
inline constexpr const char* resultsSubmittedBackToResultsSegue = "ResultsSubmittedBackToResults";
inline constexpr const char* toSelectCountrySegue = "ToSelectCountry";  // form -> picker (modal)
inline constexpr const char* unwindFromSelectedCountrySegue = "UnwindFromSelectedCountry";
inline constexpr const char* previousResultToResultSegue = "PreviousResultToResult";

// Unwind actions.
inline constexpr const char* unwindToResultFromSubmitAction = "unwindToResultFromSubmit:";
inline constexpr const char* unwindFromSelectedCountryAction = "unwindFromSelectedCountry:";
}  // namespace scenes

// A screen that is handed the result it works on (the store details form
// behind "ToSubmitInfo" holds it strongly).
class NetworkTestResultReceiver {
public:
    virtual ~NetworkTestResultReceiver() = default;
    virtual void setResult(std::shared_ptr<NetworkTestResult> result) = 0;
};

using SceneFactory = std::function<std::shared_ptr<orbis::ui::ViewController>()>;

// Replaces a scene of a library storyboard ("ManualCheck" or "Results"), or
// adds one; a segue to that identifier makes it from then on. An empty
// factory brings back the library's own scene.
void registerStoryboardScene(const std::string& storyboard, const std::string& identifier, SceneFactory factory);

// Makes sure the storyboards and the form's alert nib are registered (they
// are when the library loads).
void registerLinkprobeStoryboards();

}  // namespace linkprobekit
