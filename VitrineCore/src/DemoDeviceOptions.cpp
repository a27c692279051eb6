/*
 * Converts the device options between the daemon's dictionary, coded JSON and the typed struct. A
 * dictionary is first written as JSON text and then read through the same decode() that serves
 * stored options, so both sources follow one set of key and type rules. Every option may be
 * absent, and absence is kept apart from false or empty text in both directions.
 */
#include "VitrineCore/DemoDeviceOptions.hpp"

#include "BedrockValue/TextFormats.hpp"

namespace vitrinecore {
namespace {

// decode() and encode() share these names, so a changed spelling alters both directions at once
// and options already written under the old one then read as absent.
constexpr const char* kHqID = "hq_id";
constexpr const char* kStoreID = "store_id";
constexpr const char* kStoreProgram = "store_program";
constexpr const char* kSupportModelCode = "support_model_code";
constexpr const char* kSupportModelDetails = "support_model_details";
constexpr const char* kCountry = "country";
constexpr const char* kEnableCellularSupport = "enable_cellular_support";
constexpr const char* kEnableOnDeviceUnlock = "enable_on_device_unlock";
constexpr const char* kEnableOnDeviceLogs = "enable_on_device_logs";
constexpr const char* kEnableOnDeviceReset = "enable_on_device_reset";
constexpr const char* kEnableOnDeviceUnenroll = "enable_on_device_unenroll";

}  // namespace

// Either step can throw, and then no object comes into being; a caller that wants "no options"
// instead has to catch it.
DemoDeviceOptions::DemoDeviceOptions(const bedrock::Dictionary& dictionary) {
    // The JSON text is the contract with the daemon: what JSON cannot write
    // fails here with FormatError instead of reaching the decoder.
    const std::string json = bedrock::json::serialize(bedrock::Value(dictionary));
    *this = bedrock::JSONDecoder().decode<DemoDeviceOptions>(std::string_view(json));
}

// A missing key leaves its field empty rather than failing, so an empty dictionary gives options
// with nothing set. Defaults are left to the readers: canUnenroll(), for one, takes a missing
// enable_on_device_unenroll as false.
DemoDeviceOptions DemoDeviceOptions::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    DemoDeviceOptions options;
    options.hqID = c.decodeIfPresent<std::string>(kHqID);
    options.storeID = c.decodeIfPresent<std::string>(kStoreID);
    options.storeProgram = c.decodeIfPresent<std::string>(kStoreProgram);
    options.supportModelCode = c.decodeIfPresent<std::string>(kSupportModelCode);
    options.supportModelDetails = c.decodeIfPresent<std::string>(kSupportModelDetails);
    options.country = c.decodeIfPresent<std::string>(kCountry);
    options.enableCellularSupport = c.decodeIfPresent<bool>(kEnableCellularSupport);
    options.enableOnDeviceUnlock = c.decodeIfPresent<bool>(kEnableOnDeviceUnlock);
    options.enableOnDeviceLogs = c.decodeIfPresent<bool>(kEnableOnDeviceLogs);
    options.enableOnDeviceReset = c.decodeIfPresent<bool>(kEnableOnDeviceReset);
    options.enableOnDeviceUnenroll = c.decodeIfPresent<bool>(kEnableOnDeviceUnenroll);
    return options;
}

// Fields without a value are left out, so decoding the result finds them absent again; a flag set
// to false is written and stays false.
void DemoDeviceOptions::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(kHqID, hqID);
    c.encodeIfPresent(kStoreID, storeID);
    c.encodeIfPresent(kStoreProgram, storeProgram);
    c.encodeIfPresent(kSupportModelCode, supportModelCode);
    c.encodeIfPresent(kSupportModelDetails, supportModelDetails);
    c.encodeIfPresent(kCountry, country);
    c.encodeIfPresent(kEnableCellularSupport, enableCellularSupport);
    c.encodeIfPresent(kEnableOnDeviceUnlock, enableOnDeviceUnlock);
    c.encodeIfPresent(kEnableOnDeviceLogs, enableOnDeviceLogs);
    c.encodeIfPresent(kEnableOnDeviceReset, enableOnDeviceReset);
    c.encodeIfPresent(kEnableOnDeviceUnenroll, enableOnDeviceUnenroll);
}

}  // namespace vitrinecore
