// The menu's screens by name, so the status menu makes them from the
// storyboard registry: each name's initial scene is a new screen.
#include "Orbis/UI/Storyboard.hpp"
#include "Vitrine/ViewControllers/GridCollectionViewController.hpp"
#include "Vitrine/ViewControllers/ScreensaverSettingsViewController.hpp"
#include "Vitrine/ViewControllers/SelectContentViewController.hpp"

namespace vitrine {

namespace {

template <class Screen>
void registerScreen(const std::string& name, std::function<std::shared_ptr<Screen>()> make) {
    orbis::ui::Storyboard::registerStoryboard(
        name, [make, name](const std::string& identifier) -> std::shared_ptr<orbis::ui::ViewController> {
            if (!identifier.empty() && identifier != name) return nullptr;
            return make();
        });
}

[[maybe_unused]] const bool storyboardsRegistered = [] {
    registerScreen<ScreensaverSettingsViewController>(
        "ScreensaverSettingsViewController", [] { return std::make_shared<ScreensaverSettingsViewController>(); });
    registerScreen<SelectContentViewController>("SelectContentViewController",
                                                [] { return std::make_shared<SelectContentViewController>(); });
    // As from an archive: a wall of no tiles until the host sets one.
    registerScreen<GridCollectionViewController>("GridCollectionViewController", [] {
        return std::make_shared<GridCollectionViewController>(Dimension{0, 0});
    });
    return true;
}();

}  // namespace

}  // namespace vitrine
