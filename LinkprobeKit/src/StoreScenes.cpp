/*
 * Builds the store-related screens in code and serves them under the manual-check storyboard's
 * name, as if they belonged to it. registerStoreScenes puts a lookup in front of whatever
 * storyboard already had that name: its own three scenes are tried first and other identifiers go
 * on to the earlier one. The segues find their targets by identifier through the same storyboard,
 * so registration has to come before a segue to one of these scenes is followed.
 */
#include "LinkprobeKit/StoreScenes.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/PreviousResultsViewController.hpp"
#include "LinkprobeKit/SelectCountryViewController.hpp"
#include "LinkprobeKit/SubmitInfoViewController.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/TextView.hpp"
#include "Veneer/NibLoadable.hpp"

namespace linkprobekit {

using namespace orbis::ui;

namespace {

using Scene = std::function<std::shared_ptr<ViewController>()>;

const std::string manualCheck(LinkprobeKit::manualCheckStoryboardName);

// The storyboard is looked up by name on each call, so the result follows what is registered at
// that moment. Gives null when no storyboard has the name.
std::shared_ptr<ViewController> instantiate(const char* identifier) {
    auto storyboard = Storyboard::named(manualCheck);
    return storyboard ? storyboard->instantiateViewController(identifier) : nullptr;
}

std::shared_ptr<ViewController> makeSubmitInfo() {
    auto form = std::make_shared<SubmitInfoViewController>();
    // Shown modally in a navigation controller of its own: the picker has a
    // title, a cancel button and a search field.
    form->addSegue({.identifier = scenes::toSelectCountrySegue,
                    .kind = SegueDefinition::Kind::present,
                    .destination = [] {
                        return std::make_shared<NavigationController>(instantiate(scenes::selectCountry));
                    }});
    // An unwind goes back to a screen that already exists, so it names an action and has no
    // destination to build.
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
    list->addSegue({.identifier = scenes::previousResultToResultSegue,
                    .kind = SegueDefinition::Kind::show,
                    .destination = []() -> std::shared_ptr<ViewController> {
                        // This scene lives in another storyboard, whose first screen is wanted, so
                        // instantiate() does not fit here.
                        auto results = Storyboard::named(std::string(LinkprobeKit::resultsStoryboardName));
                        return results ? results->instantiateInitialViewController() : nullptr;
                    }});
    return list;
}

std::shared_ptr<View> makeSubmittingAlertView() {
    auto view = std::make_shared<SubmittingAlertView>();
    auto body = std::make_shared<View>();
    auto title = std::make_shared<Label>();
    auto description = std::make_shared<TextView>();
    auto actions = std::make_shared<StackView>();
    body->addSubview(title);
    body->addSubview(description);
    body->addSubview(actions);
    view->addSubview(body);
    // These members refer to the same objects that were added as subviews above. A new part needs
    // both steps: one to be shown, one to be reachable by the view's code.
    view->alertBodyView = body;
    view->alertTitleLabel = title;
    view->alertDescriptionView = description;
    view->actionStackView = actions;
    return view;
}

}  // namespace

void registerStoreScenes() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::map<std::string, Scene> own{{scenes::submitInfo, makeSubmitInfo},
                                               {scenes::selectCountry, makeSelectCountry},
                                               {scenes::previousResults, makePreviousResults}};
        // Fetched before the name is registered again and kept in the closure; a lookup by name
        // from inside the closure would find the new storyboard and come back to itself.
        std::optional<Storyboard> earlier = Storyboard::named(manualCheck);
        Storyboard::registerStoryboard(manualCheck, [own, earlier](const std::string& identifier) -> std::shared_ptr<ViewController> {
            // An identifier present in both is answered from here, so these scenes hide earlier
            // ones of the same name.
            if (auto scene = own.find(identifier); scene != own.end()) return scene->second();
            if (!earlier) return nullptr;
            // An empty identifier stands for the initial screen, which the earlier storyboard
            // still supplies.
            if (identifier.empty()) return earlier->instantiateInitialViewController();
            try {
                return earlier->instantiateViewController(identifier);
            } catch (const std::logic_error&) {
                return nullptr;
            }
        });
        veneer::NibRegistry::registerNib("SubmittingAlertView", makeSubmittingAlertView);
    });
}

// Gives the caller a definition to add to its own controller. The form is built only when the
// destination is called, not when the segue is added.
SegueDefinition toSubmitInfoSegue() {
    return {.identifier = scenes::toSubmitInfoSegue,
            .kind = SegueDefinition::Kind::show,
            .destination = [] { return instantiate(scenes::submitInfo); }};
}

}  // namespace linkprobekit
