/*
 * Keeps a process-wide table of scene factories by storyboard name and builds view controllers
 * through them.
 */
#include "Orbis/UI/Storyboard.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

namespace orbis::ui {

namespace {
// Guards the map only; factories run later, from the instantiate methods, without this lock.
std::mutex registryMutex;
std::map<std::string, Storyboard::Factory>& registry() {
    // Built on first use, so registration during static initialization finds a ready map.
    static std::map<std::string, Storyboard::Factory> storyboards;
    return storyboards;
}
}  // namespace

void Storyboard::registerStoryboard(const std::string& name, Factory factory) {
    std::lock_guard lock(registryMutex);
    // Registering a name again replaces its factory.
    registry()[name] = std::move(factory);
}

std::optional<Storyboard> Storyboard::named(const std::string& name) {
    std::lock_guard lock(registryMutex);
    auto it = registry().find(name);
    if (it == registry().end()) return std::nullopt;
    return Storyboard(name, it->second);
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
    // An empty identifier requests the initial scene. A null result is returned to the caller,
    // whereas instantiateViewController throws.
    auto controller = factory_ ? factory_("") : nullptr;
    if (controller) controller->setStoryboardName(name_);
    return controller;
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) const {
    auto controller = factory_ ? factory_(identifier) : nullptr;
    if (!controller) throw std::logic_error("Storyboard '" + name_ + "' has no scene '" + identifier + "'");
    controller->setStoryboardName(name_);
    return controller;
}

}  // namespace orbis::ui
