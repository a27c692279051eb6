/*
 * Joins a Wi-Fi network through the exhibd object and tells the user the outcome in alerts. The
 * joinWifi function shows a progress alert, runs the configuration on a global queue, then returns
 * to the main queue to swap that alert for the result. It presents alerts directly, so it belongs
 * on the main queue itself. The screen is popped only after a successful join, once the user has
 * pressed OK.
 */
#include "Vitrine/ViewControllers/WiFiController.hpp"

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Utilities/Localized.hpp"
#include "VitrineCore/ManagedDevice.hpp"

namespace vitrine {

namespace {

using orbis::ui::AlertAction;
using orbis::ui::AlertController;

// The format with its first "%@" replaced by the text.
std::string filled(std::string format, const std::string& text) {
    // The 2 is the length of the placeholder. "Joined %@" with "Cafe" finds it at 7 and gives
    // "Joined Cafe"; a format without a placeholder comes back unchanged.
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, text);
    return format;
}

std::shared_ptr<AlertController> alert(std::string title, std::string message) {
    return std::make_shared<AlertController>(std::move(title), std::move(message), AlertController::Style::alert);
}

void showResult(bool joined, const std::string& ssid, const std::shared_ptr<orbis::ui::ViewController>& controller) {
    auto result = joined ? alert(filled(localized("Joined %@"), ssid),
                                 localized("The given network was successfully joined and will be persisted."))
                         : alert(filled(localized("Could Not Join %@"), ssid),
                                 localized("This device was unable to join the specified network."));
    // The action holds the screen weakly, so an alert that is still open does not keep the screen
    // alive through its own button.
    std::weak_ptr<orbis::ui::ViewController> weak = controller;
    result->addAction(std::make_shared<AlertAction>("OK", AlertAction::Style::default_, [weak, joined](AlertAction&) {
        auto screen = weak.lock();
        // After a failure the screen stays, so the user can correct the entry and try again.
        if (!joined || !screen) return;
        if (auto* navigation = screen->navigationController()) navigation->popViewController(true);
    }));
    controller->present(result, true);
}

}  // namespace

void WiFiController::joinWifi(const std::string& ssid, const std::optional<std::string>& password,
                              const std::shared_ptr<orbis::ui::ViewController>& controller) {
    auto exhibd = vitrinecore::ManagedDevice::exhibd();
    // Checked before the progress alert goes up, so this path has a single alert to present and
    // nothing to dismiss.
    if (!exhibd) {
        auto failure = alert("Unable to Communicate with Orbis", "Initialization failed, please try again.");
        failure->addAction(std::make_shared<AlertAction>("OK", AlertAction::Style::default_));
        controller->present(failure, true);
        logger().error("Error communicating with exhibd.");
        return;
    }
    auto progress = alert("Configuring Network...",
                          "The device is attempting to join the specified network and configure demo settings to "
                          "persist it.");
    controller->present(progress, true);

    // The captures are copies because the reference parameters may be gone once joinWifi returns.
    // Holding the controller strongly keeps the screen alive until the result can be presented on
    // it.
    orbis::DispatchQueue::global().async([exhibd, ssid, password, progress, controller] {
        // The result is needed before going on, so the call is made here, away from the main
        // queue, and the progress alert can stay responsive.
        const bool joined = exhibd->configureWiFi(ssid, password);
        if (joined) {
            logger().debug("Successfully joined wi-fi network.", bedrock::Dictionary{{"ssid", ssid}});
        } else {
            logger().error("Failed to join wi-fi network.", bedrock::Dictionary{{"ssid", ssid}});
        }
        orbis::DispatchQueue::main().async([joined, ssid, progress, controller] {
            // The result is shown from the completion of the dismissal, so the two alerts are not
            // presented over the same screen at once.
            progress->dismiss(true, [joined, ssid, controller] { showResult(joined, ssid, controller); });
        });
    });
}

}  // namespace vitrine
