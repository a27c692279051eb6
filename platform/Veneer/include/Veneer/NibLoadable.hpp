#pragma once
// Views "from nibs": a nib is a builder registered under a name (by default
// the class's name, or T::nibName() when the class has one) that makes the
// view with its subviews and outlets. loadFromNib<T>() runs the builder and
// then the view's awakeFromNib(). A missing nib or a builder that makes
// another class is a fault of the build (std::logic_error).
//
// The reuse identifier of a nib-backed cell (IdentifiableNib) is its nib
// name, so tables register and dequeue cells by class (see
// TableViewRegistration.hpp).

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "Orbis/UI/View.hpp"

namespace veneer {

// The unqualified name of a type ("DeviceStatusBadge").
std::string typeName(const std::type_info& type);

template <class T>
concept HasNibName = requires {
    { T::nibName() } -> std::convertible_to<std::string>;
};

template <class T>
std::string nibName() {
    if constexpr (HasNibName<T>) {
        return T::nibName();
    } else {
        return typeName(typeid(T));
    }
}

class NibRegistry {
public:
    using Builder = std::function<std::shared_ptr<orbis::ui::View>()>;
    static void registerNib(const std::string& name, Builder builder);
    static bool contains(const std::string& name);
    // Builds the nib's view and runs its awakeFromNib(); nothing when no nib
    // of that name is registered.
    static std::shared_ptr<orbis::ui::View> instantiate(const std::string& name);
};

template <class T>
std::shared_ptr<T> loadFromNib(const std::string& name = nibName<T>()) {
    auto view = NibRegistry::instantiate(name);
    if (!view) throw std::logic_error("no nib named " + name);
    auto typed = std::dynamic_pointer_cast<T>(view);
    if (!typed) throw std::logic_error("nib " + name + " does not make a " + typeName(typeid(T)));
    return typed;
}

}  // namespace veneer
