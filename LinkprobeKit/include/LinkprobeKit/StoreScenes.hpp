#pragma once
// The scenes of the store details form, the country picker and the previous
// results in the storyboard "ManualCheck", with their segues and unwind
// actions by name.
//
// registerStoreScenes() adds them to whatever "ManualCheck" already holds
// (its other scenes keep working, whichever is registered first). Call it
// once at start-up, after the storyboard's own registration.

#include "Orbis/UI/Storyboard.hpp"

namespace linkprobekit {

namespace scenes {
// Scene identifiers in "ManualCheck".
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

void registerStoreScenes();

// The segue "ToSubmitInfo" for the results screen: shows the store details
// form (the screen's prepare hands it the result).
orbis::ui::SegueDefinition toSubmitInfoSegue();

}  // namespace linkprobekit
