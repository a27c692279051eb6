// The entry object's navigation back to the host and its submission alerts.

#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/LinkprobeService.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/NetworkTestResultEncodable.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/NavigationController.hpp"

namespace linkprobekit {

// Relies on the two origin members set by presentLinkprobe(); if either is null, the call does
// nothing.
void LinkprobeKit::unwindToOriginView() {
    if (originNavController && originViewController)
        originNavController->popToViewController(*originViewController, true);
}

// Keeps the alert in inProgressAlert_ so that submitResult() can dismiss it when the outcome
// arrives.
void LinkprobeKit::displayInProgressDialog(const std::shared_ptr<orbis::ui::ViewController>& presenter) {
    inProgressAlert_ = std::make_shared<orbis::ui::AlertController>(localizedString("SubmittingResultsTitle"),
                                                                    localizedString("SubmittingResultsBody"),
                                                                    orbis::ui::AlertController::Style::alert);
    presenter->present(inProgressAlert_, true);
}

void LinkprobeKit::displayOutcomeDialog(const std::shared_ptr<orbis::ui::ViewController>& presenter, bool success) {
    auto alert = std::make_shared<orbis::ui::AlertController>(
        localizedString(success ? "SubmitSuccessfulTitle" : "SubmitFailedTitle"),
        localizedString(success ? "SubmitSuccessfulBody" : "SubmitFailedBody"),
        orbis::ui::AlertController::Style::alert);
    // Choosing an action dismisses the alert.
    alert->addAction(std::make_shared<orbis::ui::AlertAction>("Ok", orbis::ui::AlertAction::Style::default_));
    presenter->present(alert, true);
}

// Shows the progress alert, submits, then replaces that alert with the outcome. The callbacks
// share ownership of result and presenter, which keeps both alive until the end. They hold this as
// a raw pointer, so the object must outlive the request; the one from shared() is never destroyed.
void LinkprobeKit::submitResult(const std::shared_ptr<NetworkTestResult>& result,
                                const std::shared_ptr<orbis::ui::ViewController>& presenter) {
    displayInProgressDialog(presenter);
    LinkprobeService::shared().submitTestResult(result, [this, result,
                                                         presenter](LinkprobeService::Result<bool> outcome) {
        // Moves to the main queue before touching the alerts, whichever thread delivers the
        // outcome.
        orbis::DispatchQueue::main().async([this, result, presenter, outcome] {
            // Without a progress alert, neither the outcome alert nor the log entry follows.
            if (!inProgressAlert_) return;
            inProgressAlert_->dismiss(true, [this, result, presenter, outcome] {
                const bool success = outcome.isSuccess();
                // Presented from the dismissal's completion and in a later main queue block, so
                // the outcome alert does not compete with the progress alert still on screen.
                orbis::DispatchQueue::main().async([presenter, success] { displayOutcomeDialog(presenter, success); });
                if (success) {
                    logger().info("Test results submitted successfully!");
                } else {
                    bedrock::Dictionary info;
                    // A failed submission logs the whole result as JSON next to the error message;
                    // outcome.error() is read only in this branch.
                    info.set("networkTestResults", NetworkTestResultEncodable(*result, std::nullopt).jsonString(false));
                    logger().error("Error submitting test results " + outcome.error().message(), std::move(info));
                }
            });
        });
    });
}

}  // namespace linkprobekit
