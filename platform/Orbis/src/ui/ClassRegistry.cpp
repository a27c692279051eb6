/*
 * Creates views from class names through registered factories, and applies a coder's attributes to
 * the result. One mutex guards the table, but it is not held while a factory runs.
 */
#include "Orbis/UI/ClassRegistry.hpp"

#include <map>
#include <mutex>

namespace orbis::ui {

struct ClassRegistry::State {
    mutable std::mutex mutex;
    std::map<std::string, Factory> factories;
};

ClassRegistry& ClassRegistry::shared() {
    static ClassRegistry registry;
    return registry;
}

ClassRegistry::State& ClassRegistry::state() const {
    // Built on first use, so classes can be registered from static initialisers in any order.
    static State state;
    return state;
}

void ClassRegistry::registerClass(const std::string& name, Factory factory) {
    std::lock_guard lock(state().mutex);
    // A later registration under the same name replaces the earlier one.
    state().factories[name] = std::move(factory);
}

bool ClassRegistry::contains(const std::string& name) const {
    std::lock_guard lock(state().mutex);
    return state().factories.count(name) != 0;
}

std::vector<std::string> ClassRegistry::names() const {
    std::lock_guard lock(state().mutex);
    std::vector<std::string> result;
    for (auto& [name, factory] : state().factories) result.push_back(name);
    return result;
}

std::shared_ptr<View> ClassRegistry::instantiate(const std::string& name, const Coder* coder) const {
    Factory factory;
    {
        std::lock_guard lock(state().mutex);
        auto it = state().factories.find(name);
        if (it == state().factories.end()) return nullptr;
        // Copied so the lock can be released: a factory that uses the registry itself would
        // otherwise deadlock.
        factory = it->second;
    }
    auto view = factory ? factory(coder) : nullptr;
    if (!view || !coder) return view;
    for (auto& [key, value] : coder->runtimeAttributes()) {
        // One refused attribute discards the whole view. awakeFromNib runs only after all of them
        // are set.
        if (!view->setValue(key, value)) return nullptr;
    }
    view->awakeFromNib();
    return view;
}

}  // namespace orbis::ui
