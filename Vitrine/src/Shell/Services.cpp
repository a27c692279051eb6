#include "Vitrine/Shell/Services.hpp"

#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/TapGestureRecognizer.hpp"
#include "Orbis/UI/View.hpp"
#include "Orbis/UI/ViewController.hpp"
#include "Veneer/ViewConstraints.hpp"
#include "Vitrine/Logger.hpp"

namespace vitrine {

namespace {

class NoContent final : public ContentManaging {
public:
    DemoContext context() const override { return DemoContext::Retail; }
    std::vector<VideoItem> videoItems() const override { return {}; }
    void setScreensaver(const std::shared_ptr<ScreensaverViewController>&) override {
        logger().info("No content manager is installed: nothing to play.");
    }
};

class NoLinkprobe final : public LinkprobeScheduling {
public:
    void performLinkprobeRequest(bool) override {}
    // Nothing runs here, so completion is reported at once, before returning; a caller waiting for
    // it is not left hanging.
    void cancelTestsInBackground(std::function<void()> completionHandler) override {
        if (completionHandler) completionHandler();
    }
};

// Stands in for the status menu until it is built: says so and closes on a tap.
class UnavailableStatusMenu final : public orbis::ui::ViewController {
public:
    void viewDidLoad() override {
        setTitle("Status");
        view()->setBackgroundColor(orbis::ui::Color{0, 0, 0, 1});
        auto label = std::make_shared<orbis::ui::Label>();
        label->setText("The status menu is not available in this build. Tap to close.");
        label->setTextColor(orbis::ui::Color::white());  // on the black background
        label->setTextAlignment(orbis::ui::TextAlignment::center);
        label->setNumberOfLines(0);
        view()->addSubview(label);
        veneer::constrainToSuperview(*label, 16, -16, 16, -16);
        auto tap = std::make_shared<orbis::ui::TapGestureRecognizer>();
        // A strong pointer in the closure would keep this controller alive for as long as the
        // recognizer holds it. shared_from_this also needs a shared_ptr owner already in place,
        // which makeStatusMenu provides through make_shared.
        std::weak_ptr<ViewController> weak = shared_from_this();
        tap->addTarget(
            [weak](orbis::ui::GestureRecognizer&) {
                if (auto self = weak.lock()) self->dismiss(true);
            },
            "close:");
        view()->addGestureRecognizer(tap);
    }
};

std::shared_ptr<ContentManaging>& contentSlot() {
    static std::shared_ptr<ContentManaging> slot;
    return slot;
}

std::shared_ptr<LinkprobeScheduling>& linkprobeSlot() {
    static std::shared_ptr<LinkprobeScheduling> slot;
    return slot;
}

StatusMenuFactory& statusMenuSlot() {
    static StatusMenuFactory slot;
    return slot;
}

}  // namespace

// Setting a null manager brings the fallback back. The slot holds a share of the manager, so a
// reference obtained here may dangle once setShared replaces it: fetch it again for each use.
ContentManaging& ContentManaging::shared() {
    static NoContent none;
    auto& slot = contentSlot();
    return slot ? *slot : none;
}

void ContentManaging::setShared(std::shared_ptr<ContentManaging> manager) {
    contentSlot() = std::move(manager);
}

LinkprobeScheduling& LinkprobeScheduling::shared() {
    static NoLinkprobe none;
    auto& slot = linkprobeSlot();
    return slot ? *slot : none;
}

void LinkprobeScheduling::setShared(std::shared_ptr<LinkprobeScheduling> scheduler) {
    linkprobeSlot() = std::move(scheduler);
}

std::shared_ptr<orbis::ui::ViewController> makeStatusMenu() {
    // The factory runs on each call, so every request asks it anew; with none set, a fresh
    // placeholder is built.
    if (auto& factory = statusMenuSlot()) return factory();
    return std::make_shared<UnavailableStatusMenu>();
}

void setStatusMenuFactory(StatusMenuFactory factory) {
    statusMenuSlot() = std::move(factory);
}

ProcessControl& ProcessControl::shared() {
    static ProcessControl control;
    return control;
}

void ProcessControl::suspend() {
    logger().info("Suspending the application");
    if (suspend_) suspend_();
}

// Without a handler this only logs and returns, so callers can't count on it ending the process.
void ProcessControl::exit(int status) {
    logger().info("Ending the process",
                  bedrock::Dictionary{{"status", bedrock::Value(static_cast<long long>(status))}});
    if (exit_) exit_(status);
}

}  // namespace vitrine
