/*
 * Builds the ready-made extension commands, each a thin class that hands one kind of request
 * message to its base constructor. The create() functions return a new object in a shared_ptr on
 * each call, so no command is shared between callers unless they pass it on.
 */
#include "FolianKit/FolianCommands.hpp"
#include "FolianKit/FolianAppExtension.hpp"

namespace foliankit {

Folian::AppReset::AppReset() : CommandExtension(AppResetExtensionRequest()) {}
std::shared_ptr<Folian::AppReset> Folian::AppReset::create() {
    // Uses new because std::make_shared would need access to the constructor itself, while this
    // member function always has it.
    return std::shared_ptr<AppReset>(new AppReset());
}

Folian::AppPricingReloadReset::AppPricingReloadReset() : CommandExtension(AppPricingReloadExtensionRequest()) {}
std::shared_ptr<Folian::AppPricingReloadReset> Folian::AppPricingReloadReset::create() {
    return std::shared_ptr<AppPricingReloadReset>(new AppPricingReloadReset());
}

Folian::FetchTransition::FetchTransition() : CommandExtension(TransitionExtensionRequest()) {}
std::shared_ptr<Folian::FetchTransition> Folian::FetchTransition::create() {
    return std::shared_ptr<FetchTransition>(new FetchTransition());
}

// The interval goes into the request as given; no range is checked here.
Folian::InteractionTimer::InteractionTimer(double timerInterval)
    : CommandExtension(UserInteractionTimerExtensionRequest(timerInterval)) {}
std::shared_ptr<Folian::InteractionTimer> Folian::InteractionTimer::create(double timerInterval) {
    return std::shared_ptr<InteractionTimer>(new InteractionTimer(timerInterval));
}

Folian::StateNotification::StateNotification(Folian::State state) : CommandExtension(StateNotificationRequest(state)) {}
std::shared_ptr<Folian::StateNotification> Folian::StateNotification::create(Folian::State state) {
    return std::shared_ptr<StateNotification>(new StateNotification(state));
}

// Built on Extension, while the five commands above are built on CommandExtension.
Folian::AppExtension::AppExtension() : Extension(AppExtensionRequest()) {}
std::shared_ptr<Folian::AppExtension> Folian::AppExtension::create() {
    return std::shared_ptr<AppExtension>(new AppExtension());
}

}  // namespace foliankit
