/*
 * Gives the exchange's failures one type: the two token failures carry the error that caused them,
 * while the timeout and the refused open stand alone with a default payload.
 */
#pragma once
// The first-launch exchange's own failures. Messages print the underlying
// error in its default textual form (see detail::describing).

#include <string>

#include "Bedrock/ErrorRef.hpp"
#include "FolianKit/FolianKitError.hpp"

namespace foliankit {

// errorCode() is the position in this list, from responseDecodingFailure as 0 to
// canOpenReturnedFalse as 3, so inserting or reordering cases changes the codes.
enum class OpenURLErrorCase {
    responseDecodingFailure,
    requestEncodingFailure,
    firstLaunchTimeout,
    canOpenReturnedFalse
};

class OpenURLError final : public FolianKitEnumError<OpenURLError, OpenURLErrorCase, bedrock::ErrorRef> {
public:
    using FolianKitEnumError::FolianKitEnumError;

    static OpenURLError responseDecodingFailure(bedrock::ErrorRef error) {
        return OpenURLError(Case::responseDecodingFailure, std::move(error));
    }
    static OpenURLError requestEncodingFailure(bedrock::ErrorRef error) {
        return OpenURLError(Case::requestEncodingFailure, std::move(error));
    }
    static OpenURLError firstLaunchTimeout() { return OpenURLError(Case::firstLaunchTimeout); }
    static OpenURLError canOpenReturnedFalse() { return OpenURLError(Case::canOpenReturnedFalse); }

    // A default ErrorRef for firstLaunchTimeout and canOpenReturnedFalse, so check the case first.
    const bedrock::ErrorRef& underlyingError() const { return payload(); }

    std::string message() const override;
};

}  // namespace foliankit
