#pragma once
// Run-time creation of views by class name, as interface files do: a library
// registers a factory under its module-qualified name ("Module.ClassName");
// instantiate() makes the view from a coder (decoding creation, then the
// run-time attributes set by name) or, without one, in code with a zero frame.
// Registration is thread-safe (libraries register while they load);
// instantiation is for the main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orbis/UI/Coder.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {

class ClassRegistry {
public:
    // Makes the view; from `coder` when given. Nothing when decoding refuses.
    using Factory = std::function<std::shared_ptr<View>(const Coder* coder)>;

    static ClassRegistry& shared();

    void registerClass(const std::string& name, Factory factory);
    bool contains(const std::string& name) const;
    std::vector<std::string> names() const;
    // Nothing for an unknown name, a refused coder, or a run-time attribute
    // the class cannot take.
    std::shared_ptr<View> instantiate(const std::string& name, const Coder* coder = nullptr) const;

    // Registers T under `name` at load time: `static ClassRegistration<T> r("Module.T");`.
    template <class T>
    struct Registration {
        explicit Registration(const std::string& name) {
            ClassRegistry::shared().registerClass(
                name, [](const Coder* coder) -> std::shared_ptr<View> { return coder ? T::make(*coder) : T::make(); });
        }
    };

private:
    ClassRegistry() = default;
    struct State;
    State& state() const;
};

}  // namespace orbis::ui
