#include "LinkprobeKit/ManualCheckStoryboard.hpp"

#include <map>
#include <mutex>

#include "LinkprobeKit/ErrorViewController.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/ResultsViewController.hpp"
#include "LinkprobeKit/TestProgressViewController.hpp"
#include "Orbis/UI/Storyboard.hpp"

namespace linkprobekit {

namespace {

using orbis::ui::SegueDefinition;
using orbis::ui::ViewController;

std::mutex scenesMutex;
std::map<std::pair<std::string, std::string>, SceneFactory>& extraScenes() {
    static std::map<std::pair<std::string, std::string>, SceneFactory> scenes;
    return scenes;
}

std::shared_ptr<ViewController> makeScene(const std::string& storyboard, const std::string& identifier);

// A segue whose destination is a scene of the same storyboard, made when the segue runs.
SegueDefinition showScene(const std::string& segue, const std::string& storyboard, const std::string& scene) {
    return {segue, SegueDefinition::Kind::show, [storyboard, scene] {
                auto controller = makeScene(storyboard, scene);
                if (controller) controller->setStoryboardName(storyboard);
                return controller;
            }};
}

std::shared_ptr<ViewController> makeResults(const std::string& storyboard) {
    auto results = std::make_shared<ResultsViewController>();
    results->addSegue(showScene(ResultsViewController::submitInfoSegue, storyboard, scenes::submitInfo));
    return results;
}

std::shared_ptr<ViewController> makeScene(const std::string& storyboard, const std::string& identifier) {
    {
        std::lock_guard lock(scenesMutex);
        auto it = extraScenes().find({storyboard, identifier});
        if (it != extraScenes().end()) return it->second();
    }
    const std::string manualCheck(LinkprobeKit::manualCheckStoryboardName);
    if (storyboard == manualCheck) {
        if (identifier.empty() || identifier == scenes::progress) {
            auto progress = std::make_shared<TestProgressViewController>();
            progress->addSegue(showScene(TestProgressViewController::resultsSegue, manualCheck, scenes::results));
            progress->addSegue(showScene(TestProgressViewController::errorSegue, manualCheck, scenes::error));
            return progress;
        }
        if (identifier == scenes::error) {
            auto error = std::make_shared<ErrorViewController>();
            error->addSegue({ErrorViewController::rerunSegue, SegueDefinition::Kind::unwind, {},
                             TestProgressViewController::redoUnwindAction});
            return error;
        }
        if (identifier == scenes::results) return makeResults(manualCheck);
    }
    if (storyboard == LinkprobeKit::resultsStoryboardName && (identifier.empty() || identifier == scenes::results)) {
        return makeResults(std::string(LinkprobeKit::resultsStoryboardName));
    }
    return nullptr;
}

}  // namespace

void registerStoryboardScene(const std::string& storyboard, const std::string& identifier, SceneFactory factory) {
    std::lock_guard lock(scenesMutex);
    if (factory) {
        extraScenes()[{storyboard, identifier}] = std::move(factory);
    } else {
        extraScenes().erase({storyboard, identifier});
    }
}

void registerLinkprobeStoryboards() {
    for (std::string name : {std::string(LinkprobeKit::manualCheckStoryboardName),
                             std::string(LinkprobeKit::resultsStoryboardName)}) {
        orbis::ui::Storyboard::registerStoryboard(name, [name](const std::string& identifier) {
            return makeScene(name, identifier);
        });
    }
}

namespace {
const bool storyboardsRegistered = (registerLinkprobeStoryboards(), true);
}

}  // namespace linkprobekit
