#pragma once
// The catalog app bridge in one include. See docs/foliankit.md.

#include "FolianKit/ExtensionError.hpp"
#include "FolianKit/ExtensionMessages.hpp"
#include "FolianKit/FirstLaunchRequest.hpp"
#include "FolianKit/FirstLaunchResponse.hpp"
#include "FolianKit/Folian.hpp"
#include "FolianKit/FolianAppExtension.hpp"
#include "FolianKit/FolianCommands.hpp"
#include "FolianKit/FolianError.hpp"
#include "FolianKit/FolianNotification.hpp"
#include "FolianKit/FolianOpenURL.hpp"
#include "FolianKit/FolianURL.hpp"
#include "FolianKit/JWTCoding.hpp"
#include "FolianKit/JWTConfiguration.hpp"
#include "FolianKit/NotificationError.hpp"
#include "FolianKit/OpenURLError.hpp"
