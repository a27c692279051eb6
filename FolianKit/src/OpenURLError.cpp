/*
 * Builds the message of an OpenURLError from its case; the two coding failures append the text of
 * their payload.
 */
#include "FolianKit/OpenURLError.hpp"

namespace foliankit {
namespace {

// An empty reference gives an empty string, so the message then ends after its colon.
std::string described(const bedrock::ErrorRef& error) {
    return error ? detail::describing(*error) : std::string();
}

}  // namespace

std::string OpenURLError::message() const {
    switch (errorCase()) {
        case Case::responseDecodingFailure:
            return "Response decoding failure with error: " + described(payload());
        case Case::requestEncodingFailure:
            return "Rerquest encoding failure with error: " + described(payload());
        case Case::firstLaunchTimeout:
            return "First launch timed out.";
        case Case::canOpenReturnedFalse:
            return "canOpen(_:URL) returned false";
    }
    return {};
}

}  // namespace foliankit
