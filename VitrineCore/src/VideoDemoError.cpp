/*
 * Turns an error case and its payload into a readable message. messageTemplate picks the English
 * text, and message() looks that text up in the main bundle's localized strings, then puts the
 * payload in place of "%@".
 */
#include "VitrineCore/VideoDemoError.hpp"

#include "Orbis/Bundle.hpp"

namespace vitrinecore {

// These texts double as lookup keys for translations, so rewording one also changes the key.
const char* VideoDemoError::messageTemplate(Case errorCase) {
    switch (errorCase) {
        case Case::fileNotFound:
            return "Could not find file '%@'";
        case Case::videoFileNotFound:
            return "Could not find video at '%@'";
        case Case::invalidPListKey:
            return "The plist key '%@' is invalid";
        case Case::videoEntryNotFound:
            return "No Video Entry Found";
        case Case::invalidPList:
            return "Invalid plist: not a dictionary";
        case Case::missingVideoURLEntry:
            return "Missing `landscapeVideoURL` or `portraitVideoURL`. You must define at least one";
        case Case::invalidDeviceSpec:
            return "Invalid `modelIdentifiers` or `OrbisUserInterfaceIdiom` key";
        case Case::invalidHourFormat:
            return "Hours must be specified using HH:MM syntax (24-hours based)";
        case Case::inconsistentOpenHours:
            return "Invalid OpenHours: must have closeAt > openAt + inactivityDelayMinutes";
        case Case::missingBrightnessValue:
            return "Settings includes a MaxBrightness entry, but it lacks a BrightnessPercentage entry.";
    }
    return "";
}

std::string VideoDemoError::message() const {
    std::string text = orbis::Bundle::main().localizedString(messageTemplate(errorCase()));
    std::string argument;
    // A payload that is neither text nor a URL leaves the localized text as it is.
    if (auto* string = std::get_if<std::string>(&payload()))
        argument = *string;
    else if (auto* url = std::get_if<orbis::URL>(&payload()))
        argument = url->absoluteString();
    else
        return text;
    // Only the first "%@" is replaced, and the inserted text is not searched again, so a file name
    // containing "%@" survives.
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

}  // namespace vitrinecore
