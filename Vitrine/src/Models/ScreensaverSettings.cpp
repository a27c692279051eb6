/*
 * Decodes the screensaver's settings together with their brightness and companion parts, and
 * encodes the brightness part again. Percentages pass through one check that keeps values a float
 * cannot hold out of the settings. A wrong value is thrown as a decoding error, while an absent
 * optional key leaves its field empty.
 */
#include "Vitrine/Models/ScreensaverSettings.hpp"

#include <cmath>

#include "Orbis/UserDefaults.hpp"

namespace vitrine {

namespace {

std::optional<float> decodePercentage(const bedrock::KeyedDecodingContainer& c, std::string_view key) {
    std::optional<double> value = c.decodeIfPresent<double>(key);
    if (!value) return std::nullopt;
    // The number is read as a double and narrowed below. The limit lies just under the largest
    // float, about 3.4028e38, so the cast cannot leave the float range; infinities and NaN are
    // refused as well.
    if (!std::isfinite(*value) || std::fabs(*value) > 3.4e38) {
        bedrock::CodingPath path = c.codingPath();
        // The container's path ends at its parent, so the key is added to make the error point at
        // the percentage itself.
        path.push_back(bedrock::CodingKey::member(std::string(key)));
        throw bedrock::DecodingError::dataCorrupted({path, "Percentage is not a finite number."});
    }
    return static_cast<float>(*value);
}

}  // namespace

BrightnessSettings BrightnessSettings::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    BrightnessSettings settings;
    settings.brightnessPercentage = decodePercentage(c, "BrightnessPercentage");
    settings.restoredBrightnessPercentage = decodePercentage(c, "RestoredBrightnessPercentage");
    settings.modelIdentifiers = c.decodeIfPresent<std::vector<std::string>>("modelIdentifiers");
    return settings;
}

void BrightnessSettings::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("BrightnessPercentage", brightnessPercentage);
    c.encodeIfPresent("RestoredBrightnessPercentage", restoredBrightnessPercentage);
    c.encodeIfPresent("modelIdentifiers", modelIdentifiers);
}

// Unlike the brightness fields, these three keys are required: if one fails to decode, the whole
// companion block fails.
CompanionSettings CompanionSettings::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    CompanionSettings settings;
    settings.launchDelay = c.decode<std::int64_t>("CompanionLaunchDelaySeconds");
    settings.appURL = c.decode<std::string>("CompanionAppURL");
    settings.defaultModelIdentifiers = c.decode<std::vector<std::string>>("CompanionDefaultModelIdentifiers");
    return settings;
}

// A true argument settles synchronizedPlay without a look at the user defaults. With false the
// stored default decides, and it counts as false when nothing is stored.
ScreensaverSettings::ScreensaverSettings(bool synchronizedPlay, std::optional<vitrinecore::OpenHours> openHours,
                                         std::optional<BrightnessSettings> brightnessSettings,
                                         std::optional<CompanionSettings> companionSettings)
    : synchronizedPlay(synchronizedPlay ||
                       orbis::UserDefaults::standard().boolean(synchronizedPlayDefaultsKey).value_or(false)),
      companionSettings(std::move(companionSettings)),
      openHours_(std::move(openHours)),
      brightnessSettings_(std::move(brightnessSettings)) {}

ScreensaverSettings ScreensaverSettings::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    ScreensaverSettings settings;
    // This assignment replaces whatever the constructor put there, so without the key the field
    // ends up empty and the user default has no say. The companion settings are not read here and
    // keep their constructed value.
    settings.synchronizedPlay = c.decodeIfPresent<bool>("VideoSynchronized");
    settings.openHours_ = c.decodeIfPresent<vitrinecore::OpenHours>("OpenHours");
    settings.brightnessSettings_ = c.decodeIfPresent<BrightnessSettings>("MaxBrightness");
    return settings;
}

}  // namespace vitrine
