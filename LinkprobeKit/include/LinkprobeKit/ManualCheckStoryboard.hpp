#pragma once
// The library's storyboards "ManualCheck" and "Results", registered with
// orbis::ui::Storyboard when the library loads. "ManualCheck" starts at the
// progress screen and holds the error and results screens with their
// segues; further scenes (the store details form and the screens it leads
// to) plug in by identifier.

#include <functional>
#include <memory>
#include <string>

namespace orbis::ui {
class ViewController;
}

namespace linkprobekit {

namespace scenes {
inline constexpr const char* progress = "TestProgressViewController";
inline constexpr const char* error = "ErrorViewController";
inline constexpr const char* results = "ResultsViewController";
inline constexpr const char* submitInfo = "SubmitInfoViewController";
}  // namespace scenes

using SceneFactory = std::function<std::shared_ptr<orbis::ui::ViewController>()>;

// Adds (or replaces) a scene of a library storyboard ("ManualCheck" or
// "Results"); a segue to that identifier makes it from then on. An empty
// factory removes the scene.
void registerStoryboardScene(const std::string& storyboard, const std::string& identifier, SceneFactory factory);

// Makes sure the storyboards are registered (they are when the library loads).
void registerLinkprobeStoryboards();

}  // namespace linkprobekit
