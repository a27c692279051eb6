#pragma once
// The five headless commands of the extension channel, one per request. Each
// is made with create(), which throws Folian::Error(notInstalled) when the
// catalog app cannot be opened and ExtensionError::initError when its
// extension cannot be found.

#include <memory>

#include "FolianKit/ExtensionMessages.hpp"
#include "FolianKit/FolianExtension.hpp"

namespace foliankit {

class Folian::AppReset final : public Folian::CommandExtension<AppResetExtensionRequest> {
public:
    static std::shared_ptr<AppReset> create();

private:
    AppReset();
};

class Folian::AppPricingReloadReset final : public Folian::CommandExtension<AppPricingReloadExtensionRequest> {
public:
    static std::shared_ptr<AppPricingReloadReset> create();

private:
    AppPricingReloadReset();
};

class Folian::FetchTransition final : public Folian::CommandExtension<TransitionExtensionRequest> {
public:
    static std::shared_ptr<FetchTransition> create();

private:
    FetchTransition();
};

class Folian::InteractionTimer final : public Folian::CommandExtension<UserInteractionTimerExtensionRequest> {
public:
    // `timerInterval` in seconds.
    static std::shared_ptr<InteractionTimer> create(double timerInterval);

private:
    explicit InteractionTimer(double timerInterval);
};

class Folian::StateNotification final : public Folian::CommandExtension<StateNotificationRequest> {
public:
    static std::shared_ptr<StateNotification> create(Folian::State state);

private:
    explicit StateNotification(Folian::State state);
};

}  // namespace foliankit
