/*
 * Keeps one process-wide map from nib names to builders, guarded by a mutex, and derives the short
 * type names that serve as default nib names.
 */
#include "Veneer/NibLoadable.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace veneer {

using orbis::ui::View;

namespace {

std::mutex nibMutex;
// Built on first use, so a registration made during static initialisation finds a constructed map.
std::map<std::string, NibRegistry::Builder>& nibs() {
    static std::map<std::string, NibRegistry::Builder> registry;
    return registry;
}

}  // namespace

std::string typeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    auto template_ = name.find('<');
    // The search starts at the template bracket, so a::Box<b::C> gives Box<b::C>, not C>.
    auto scope = name.rfind("::", template_);
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

void NibRegistry::registerNib(const std::string& name, Builder builder) {
    std::lock_guard lock(nibMutex);
    nibs()[name] = std::move(builder);
}

bool NibRegistry::contains(const std::string& name) {
    std::lock_guard lock(nibMutex);
    return nibs().count(name) != 0;
}

std::shared_ptr<View> NibRegistry::instantiate(const std::string& name) {
    // Copied out so the builder runs unlocked: one that loads another nib would otherwise
    // deadlock.
    Builder builder;
    {
        std::lock_guard lock(nibMutex);
        auto it = nibs().find(name);
        if (it == nibs().end()) return nullptr;
        builder = it->second;
    }
    auto view = builder ? builder() : nullptr;
    if (view) view->awakeFromNib();
    return view;
}

}  // namespace veneer
