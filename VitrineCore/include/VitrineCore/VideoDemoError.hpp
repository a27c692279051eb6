#pragma once
// The errors of content validation, shared by this library and the
// application. Each case has one fixed English message, translated through
// the main bundle's "Localizable" table; the three cases with a payload fill
// it into the message's "%@". The error code is the case's position.
//
//   throw VideoDemoError::fileNotFound("intro.mp4");   // Could not find file 'intro.mp4'
//   throw VideoDemoError::invalidHourFormat();

#include <string>
#include <variant>

#include "Bedrock/EnumError.hpp"
#include "Orbis/URL.hpp"

namespace vitrinecore {

enum class VideoDemoErrorCase {
    fileNotFound,
    videoFileNotFound,
    invalidPListKey,
    videoEntryNotFound,
    invalidPList,
    missingVideoURLEntry,
    invalidDeviceSpec,
    invalidHourFormat,
    inconsistentOpenHours,
    missingBrightnessValue,
};

// The text of fileNotFound and invalidPListKey, the URL of videoFileNotFound.
using VideoDemoErrorPayload = std::variant<std::monostate, std::string, orbis::URL>;

class VideoDemoError final : public bedrock::EnumError<VideoDemoErrorCase, VideoDemoErrorPayload> {
public:
    using EnumError::EnumError;

    static VideoDemoError fileNotFound(std::string file) { return VideoDemoError(Case::fileNotFound, std::move(file)); }
    static VideoDemoError videoFileNotFound(orbis::URL url) {
        return VideoDemoError(Case::videoFileNotFound, std::move(url));
    }
    static VideoDemoError invalidPListKey(std::string key) {
        return VideoDemoError(Case::invalidPListKey, std::move(key));
    }
    static VideoDemoError videoEntryNotFound() { return VideoDemoError(Case::videoEntryNotFound); }
    static VideoDemoError invalidPList() { return VideoDemoError(Case::invalidPList); }
    static VideoDemoError missingVideoURLEntry() { return VideoDemoError(Case::missingVideoURLEntry); }
    static VideoDemoError invalidDeviceSpec() { return VideoDemoError(Case::invalidDeviceSpec); }
    static VideoDemoError invalidHourFormat() { return VideoDemoError(Case::invalidHourFormat); }
    static VideoDemoError inconsistentOpenHours() { return VideoDemoError(Case::inconsistentOpenHours); }
    static VideoDemoError missingBrightnessValue() { return VideoDemoError(Case::missingBrightnessValue); }

    // The case's English message, untranslated and unfilled.
    static const char* messageTemplate(Case errorCase);

    // The translated message with the payload filled in; also what().
    std::string message() const override;
    std::string localizedDescription() const { return message(); }

    // True only for fileNotFound.
    bool ignorable() const { return errorCase() == Case::fileNotFound; }
};

}  // namespace vitrinecore
