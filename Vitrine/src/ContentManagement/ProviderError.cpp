/*
 * Turns a provider error's case into readable text, inserting the payload or a fallback for
 * couldNotGetPlist and other, while noPlistFound and noData give fixed sentences that ignore any
 * payload.
 */
#include "Vitrine/ContentManagement/ProviderError.hpp"

namespace vitrine {

std::string ProviderError::message() const {
    switch (errorCase()) {
        case Case::couldNotGetPlist:
            return "Could not get plist with reason: " + payload().value_or("No Reason Given") + ".";
        case Case::other:
            return payload().value_or("No reason provided for error.");
        case Case::noPlistFound:
            return "No ScreenSaver Plist was Found.";
        case Case::noData:
            return "No data was returned.";
    }
    return {};
}

}  // namespace vitrine
