/*
 * Pairs each notification failure case with an ErrorRef payload, so code that switches on the case
 * can still reach the cause.
 */
#pragma once
// The local notification's failures.

#include <string>

#include "Bedrock/ErrorRef.hpp"
#include "FolianKit/FolianKitError.hpp"

namespace foliankit {

// The order fixes errorCode(): failedToOpen is 0 and notificationRequestReturnedNil is 1.
enum class NotificationErrorCase { failedToOpen, notificationRequestReturnedNil };

class NotificationError final : public FolianKitEnumError<NotificationError, NotificationErrorCase, bedrock::ErrorRef> {
public:
    using FolianKitEnumError::FolianKitEnumError;

    static NotificationError failedToOpen(bedrock::ErrorRef error) {
        return NotificationError(Case::failedToOpen, std::move(error));
    }
    // Leaves the payload at its default, so underlyingError() holds no cause here.
    static NotificationError notificationRequestReturnedNil() {
        return NotificationError(Case::notificationRequestReturnedNil);
    }

    const bedrock::ErrorRef& underlyingError() const { return payload(); }

    std::string message() const override;
};

}  // namespace foliankit
