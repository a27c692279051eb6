#pragma once
// Why a content provider could not get a catalog.
//
//   couldNotGetPlist  "Could not get plist with reason: <reason or No Reason Given>."
//   other             the reason, or "No reason provided for error."
//   noPlistFound      "No ScreenSaver Plist was Found."
//   noData            "No data was returned."

#include <optional>
#include <string>

#include "Bedrock/EnumError.hpp"

namespace vitrine {

enum class ProviderErrorCase { couldNotGetPlist, other, noPlistFound, noData };

class ProviderError final : public bedrock::EnumError<ProviderErrorCase, std::optional<std::string>> {
public:
    using EnumError::EnumError;

    static ProviderError couldNotGetPlist(std::optional<std::string> reason = std::nullopt) {
        return ProviderError(Case::couldNotGetPlist, std::move(reason));
    }
    static ProviderError other(std::optional<std::string> reason = std::nullopt) {
        return ProviderError(Case::other, std::move(reason));
    }
    static ProviderError noPlistFound() { return ProviderError(Case::noPlistFound); }
    static ProviderError noData() { return ProviderError(Case::noData); }

    std::string message() const override;
    std::string errorDescription() const { return message(); }
    std::string localizedDescription() const { return message(); }
};

}  // namespace vitrine
