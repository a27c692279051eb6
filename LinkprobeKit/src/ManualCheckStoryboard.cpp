/*
 * Builds the library's screens in code and registers them by name, so that they can be asked for
 * like scenes of a storyboard or views of a nib. Each request ends in makeScene, which looks at
 * the scenes added through registerStoryboardScene first and then at the built-in ones. Segues
 * between screens hold a closure that builds the destination when the segue runs, or the name of
 * an unwind action. The registration itself runs during static initialization.
 */
#include "LinkprobeKit/ManualCheckStoryboard.hpp"

#include <map>
#include <mutex>

#include "LinkprobeKit/ErrorViewController.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/PreviousResultsViewController.hpp"
#include "LinkprobeKit/ResultsViewController.hpp"
#include "LinkprobeKit/SelectCountryViewController.hpp"
#include "LinkprobeKit/SubmitInfoViewController.hpp"
#include "LinkprobeKit/TestProgressViewController.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/TextView.hpp"
#include "Veneer/NibLoadable.hpp"

namespace linkprobekit {

namespace {

using orbis::ui::SegueDefinition;
using orbis::ui::ViewController;

// Guards the map in extraScenes: registration and lookup both hold it while they touch the map.
std::mutex scenesMutex;
// Keyed by storyboard name and scene identifier. The map is a function-local static, so it exists
// on first use even if another file's static initializer registers a scene before this file's own
// statics are set up.
std::map<std::pair<std::string, std::string>, SceneFactory>& extraScenes() {
    static std::map<std::pair<std::string, std::string>, SceneFactory> scenes;
    return scenes;
}

// Declared ahead because instantiate calls makeScene, while the scenes that makeScene builds hold
// segues that call instantiate.
std::shared_ptr<ViewController> makeScene(const std::string& storyboard, const std::string& identifier);

// A scene of a library storyboard, knowing which storyboard it came from.
std::shared_ptr<ViewController> instantiate(const std::string& storyboard, const std::string& identifier) {
    // An unknown scene comes back as null and is passed on as null.
    auto controller = makeScene(storyboard, identifier);
    if (controller) controller->setStoryboardName(storyboard);
    return controller;
}

// A segue whose destination is a scene of the same storyboard, made when the segue runs.
SegueDefinition showScene(const std::string& segue, const std::string& storyboard, const std::string& scene) {
    // Both names are captured by value, since the closure runs long after the arguments are gone.
    return {segue, SegueDefinition::Kind::show, [storyboard, scene] { return instantiate(storyboard, scene); }};
}

// Used for the results scene of both storyboards, so a result looks and behaves the same whichever
// way it was opened.
std::shared_ptr<ViewController> makeResults() {
    auto results = std::make_shared<ResultsViewController>();
    // The form is a scene of "ManualCheck", also for a result opened through "Results".
    results->addSegue(
        showScene(scenes::toSubmitInfoSegue, std::string(LinkprobeKit::manualCheckStoryboardName), scenes::submitInfo));
    return results;
}

std::shared_ptr<ViewController> makeSubmitInfo(const std::string& storyboard) {
    auto form = std::make_shared<SubmitInfoViewController>();
    // Shown modally in a navigation controller of its own: the picker has a
    // title, a cancel button and a search field.
    form->addSegue({.identifier = scenes::toSelectCountrySegue,
                    .kind = SegueDefinition::Kind::present,
                    .destination = [storyboard]() -> std::shared_ptr<ViewController> {
                        return std::make_shared<orbis::ui::NavigationController>(
                            instantiate(storyboard, scenes::selectCountry));
                    }});
    // An unwind segue has no destination to build; it names the action to unwind to instead.
    form->addSegue({.identifier = scenes::resultsSubmittedBackToResultsSegue,
                    .kind = SegueDefinition::Kind::unwind,
                    .unwindAction = scenes::unwindToResultFromSubmitAction});
    return form;
}

std::shared_ptr<ViewController> makeSelectCountry() {
    auto picker = std::make_shared<SelectCountryViewController>();
    picker->addSegue({.identifier = scenes::unwindFromSelectedCountrySegue,
                      .kind = SegueDefinition::Kind::unwind,
                      .unwindAction = scenes::unwindFromSelectedCountryAction});
    return picker;
}

std::shared_ptr<ViewController> makePreviousResults() {
    auto list = std::make_shared<PreviousResultsViewController>();
    // Opens the result through the "Results" storyboard and not through "ManualCheck", so a scene
    // registered for "Results" is the one that replaces it here.
    list->addSegue(showScene(scenes::previousResultToResultSegue, std::string(LinkprobeKit::resultsStoryboardName),
                             scenes::results));
    return list;
}

std::shared_ptr<ViewController> makeScene(const std::string& storyboard, const std::string& identifier) {
    {
        // The factory is called while the lock is held and std::mutex is not recursive, so a
        // factory must not register or build another library scene itself. Adding segues is fine,
        // because their destinations are built later.
        std::lock_guard lock(scenesMutex);
        auto it = extraScenes().find({storyboard, identifier});
        if (it != extraScenes().end()) return it->second();
    }
    const std::string manualCheck(LinkprobeKit::manualCheckStoryboardName);
    if (storyboard == manualCheck) {
        // An empty identifier asks for the storyboard's first scene, which is the progress screen
        // here and the results screen in "Results".
        if (identifier.empty() || identifier == scenes::progress) {
            auto progress = std::make_shared<TestProgressViewController>();
            progress->addSegue(showScene(TestProgressViewController::resultsSegue, manualCheck, scenes::results));
            progress->addSegue(showScene(TestProgressViewController::errorSegue, manualCheck, scenes::error));
            return progress;
        }
        if (identifier == scenes::error) {
            auto error = std::make_shared<ErrorViewController>();
            // The empty braces stand for the destination, which an unwind does not need; the rerun
            // goes back to the progress screen's redo action.
            error->addSegue({ErrorViewController::rerunSegue,
                             SegueDefinition::Kind::unwind,
                             {},
                             TestProgressViewController::redoUnwindAction});
            return error;
        }
        if (identifier == scenes::results) return makeResults();
        if (identifier == scenes::submitInfo) return makeSubmitInfo(manualCheck);
        if (identifier == scenes::selectCountry) return makeSelectCountry();
        if (identifier == scenes::previousResults) return makePreviousResults();
    }
    if (storyboard == LinkprobeKit::resultsStoryboardName && (identifier.empty() || identifier == scenes::results)) {
        return makeResults();
    }
    // Unknown storyboards and identifiers end here, so callers have to expect null.
    return nullptr;
}

// Each part is linked twice: as a subview, which puts it in the view tree, and through a field of
// the alert view, through which other code reaches it. A new part needs both.
std::shared_ptr<orbis::ui::View> makeSubmittingAlertView() {
    using namespace orbis::ui;
    auto view = std::make_shared<SubmittingAlertView>();
    auto body = std::make_shared<View>();
    auto title = std::make_shared<Label>();
    auto description = std::make_shared<TextView>();
    auto actions = std::make_shared<StackView>();
    body->addSubview(title);
    body->addSubview(description);
    body->addSubview(actions);
    view->addSubview(body);
    view->alertBodyView = body;
    view->alertTitleLabel = title;
    view->alertDescriptionView = description;
    view->actionStackView = actions;
    return view;
}

}  // namespace

// Adds a scene or replaces a built-in one with the same names; a later registration for the same
// pair replaces the earlier one. An empty factory removes the entry, after which the built-in
// scene, if there is one, is used again.
void registerStoryboardScene(const std::string& storyboard, const std::string& identifier, SceneFactory factory) {
    std::lock_guard lock(scenesMutex);
    if (factory) {
        extraScenes()[{storyboard, identifier}] = std::move(factory);
    } else {
        extraScenes().erase({storyboard, identifier});
    }
}

void registerLinkprobeStoryboards() {
    for (std::string name :
         {std::string(LinkprobeKit::manualCheckStoryboardName), std::string(LinkprobeKit::resultsStoryboardName)}) {
        // The closure captures its own copy of the name, because the loop variable ends with each
        // pass.
        orbis::ui::Storyboard::registerStoryboard(
            name, [name](const std::string& identifier) { return makeScene(name, identifier); });
    }
    veneer::NibRegistry::registerNib("SubmittingAlertView", makeSubmittingAlertView);
}

namespace {
// The comma expression runs the registration for its side effect while statics are initialized;
// the constant only gives it a place to run.
const bool storyboardsRegistered = (registerLinkprobeStoryboards(), true);
}

}  // namespace linkprobekit
