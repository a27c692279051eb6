#pragma once
// Storyboards without files: a storyboard is a named factory of controllers
// (its initial scene and scenes by identifier), registered in code by the
// library that owns it. A factory also gives each controller its segues
// (addSegue); performSegue() makes the destination, lets the source prepare
// it, and shows it: pushed (show), presented (present), or, for an unwind
// segue, found among the controllers below the source that answer the unwind
// action, which then runs and the controllers above it are popped or
// dismissed. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/ViewController.hpp"

namespace orbis::ui {

struct SegueDefinition {
    enum class Kind { show, present, unwind };
    std::string identifier;
    Kind kind = Kind::show;
    // Makes the destination (show and present).
    std::function<std::shared_ptr<ViewController>()> destination;
    // The action name an unwind segue looks for.
    std::string unwindAction;
    bool animated = true;
};

class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, ViewController& source, std::shared_ptr<ViewController> destination)
        : identifier_(std::move(identifier)), source_(&source), destination_(std::move(destination)) {}

    const std::string& identifier() const { return identifier_; }
    ViewController& source() const { return *source_; }
    const std::shared_ptr<ViewController>& destination() const { return destination_; }

private:
    std::string identifier_;
    ViewController* source_;
    std::shared_ptr<ViewController> destination_;
};

class Storyboard {
public:
    // Answers the controller for a scene identifier ("" for the initial
    // scene), or nullptr when the storyboard has no such scene.
    using Factory = std::function<std::shared_ptr<ViewController>(const std::string& identifier)>;

    static void registerStoryboard(const std::string& name, Factory factory);
    // The storyboard of that name, when one is registered.
    static std::optional<Storyboard> named(const std::string& name);

    const std::string& name() const { return name_; }
    std::shared_ptr<ViewController> instantiateInitialViewController() const;
    // A scene by identifier; a missing scene is a fault of the build (throws).
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier) const;

private:
    Storyboard(std::string name, Factory factory) : name_(std::move(name)), factory_(std::move(factory)) {}

    std::string name_;
    Factory factory_;
};

}  // namespace orbis::ui
