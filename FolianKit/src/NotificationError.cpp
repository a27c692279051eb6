/*
 * Builds the message of a NotificationError from its case; a failedToOpen without a payload ends
 * after the colon and space.
 */
#include "FolianKit/NotificationError.hpp"

namespace foliankit {

std::string NotificationError::message() const {
    switch (errorCase()) {
        case Case::failedToOpen:
            return "Failed to open notification with error from SPI: " +
                   (payload() ? detail::describing(*payload()) : std::string());
        case Case::notificationRequestReturnedNil:
            return "OrbisNotificationRequest returned nil";
    }
    return {};
}

}  // namespace foliankit
