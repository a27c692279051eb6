#pragma once
// The store-wide settings a catalog carries ("Settings"): synchronised
// playback ("VideoSynchronized"), opening hours ("OpenHours") and screen
// brightness ("MaxBrightness"). The application keeps one instance and
// replaces it whole; instances are not changed once shared.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "VitrineCore/OpenHours.hpp"

namespace vitrine {

// Posted by nobody here; the screensaver re-synchronises a playing video.
inline constexpr const char* VideoSynchronizedSettingsChanged =
    "com.kelda.vzr.vitrine.settings.videoSyncSettingChanged";

// The user default read by ScreensaverSettings' initialiser.
inline constexpr const char* synchronizedPlayDefaultsKey = "SynchronizedPlay";

struct BrightnessSettings {
    std::optional<float> brightnessPercentage;                 // "BrightnessPercentage"
    std::optional<float> restoredBrightnessPercentage;         // "RestoredBrightnessPercentage"
    std::optional<std::vector<std::string>> modelIdentifiers;  // "modelIdentifiers"

    // Each key optional; integers and reals alike; non-finite numbers refused.
    static BrightnessSettings decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
};

struct CompanionSettings {
    std::int64_t launchDelay = 0;                      // "CompanionLaunchDelaySeconds"
    std::string appURL;                                // "CompanionAppURL"
    std::vector<std::string> defaultModelIdentifiers;  // "CompanionDefaultModelIdentifiers"

    // All three keys required.
    static CompanionSettings decode(bedrock::Decoder& decoder);
};

class ScreensaverSettings {
public:
    // synchronizedPlay is the argument or the user default "SynchronizedPlay".
    ScreensaverSettings(bool synchronizedPlay, std::optional<vitrinecore::OpenHours> openHours,
                        std::optional<BrightnessSettings> brightnessSettings,
                        std::optional<CompanionSettings> companionSettings);

    std::optional<bool> synchronizedPlay;
    const std::optional<vitrinecore::OpenHours>& openHours() const { return openHours_; }
    const std::optional<BrightnessSettings>& brightnessSettings() const { return brightnessSettings_; }
    std::optional<CompanionSettings> companionSettings;

    // "VideoSynchronized", "OpenHours", "MaxBrightness", each if present;
    // the user default is not consulted.
    static ScreensaverSettings decode(bedrock::Decoder& decoder);

private:
    ScreensaverSettings() = default;

    std::optional<vitrinecore::OpenHours> openHours_;
    std::optional<BrightnessSettings> brightnessSettings_;
};

}  // namespace vitrine
