#pragma once
// The six request and response pairs of the extension channel.

#include "FolianKit/AnyExtensionRequest.hpp"
#include "FolianKit/AppExtensionRequest.hpp"
#include "FolianKit/AppPricingReloadExtensionRequest.hpp"
#include "FolianKit/AppResetExtensionRequest.hpp"
#include "FolianKit/StateNotificationRequest.hpp"
#include "FolianKit/TransitionExtensionRequest.hpp"
#include "FolianKit/UserInteractionTimerExtensionRequest.hpp"
