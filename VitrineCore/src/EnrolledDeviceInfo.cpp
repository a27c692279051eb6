/*
 * Reads, writes and compares one enrolled device's record, the element type of the
 * RefreshDevicesResponse pages. Decoding takes the values as they come, with no check of ranges or
 * of one field against another, and keeps the last ping as text; that text is turned into a date
 * only when lastPingDate() is asked. The field list is repeated in decode(), encode() and the
 * equality operator, so a new field has to be added to all three or it is lost on writing or
 * ignored in comparisons.
 */
#include "VitrineCore/EnrolledDeviceInfo.hpp"

#include "BedrockValue/ISO8601DateFormatter.hpp"
#include "Kerrow/CanonicalText.hpp"

namespace vitrinecore {

// Parses the text anew at each call and stores nothing. Because decode() accepts any string for
// lastPing, a badly written time does not stop the record from loading; it first matters here.
std::optional<bedrock::Date> EnrolledDeviceInfo::lastPingDate() const {
    if (!lastPing) return std::nullopt;
    return bedrock::ISO8601DateFormatter().date(*lastPing);
}

EnrolledDeviceInfo EnrolledDeviceInfo::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    EnrolledDeviceInfo d;
    // The serial number, the udid and the online flag further down are required: without one of
    // them the record does not decode. The other fields may be missing.
    d.serialNumber = c.decode<std::string>("serialNumber");
    d.udid = c.decode<std::string>("udid");
    d.marketingName = c.decodeIfPresent<std::string>("marketingName");
    d.partDescription = c.decodeIfPresent<std::string>("partDescription");
    d.productVersion = c.decodeIfPresent<std::string>("productVersion");
    d.diskCapacity = c.decodeIfPresent<std::int64_t>("diskCapacity");
    d.diskAvailable = c.decodeIfPresent<std::int64_t>("diskAvailable");
    d.deviceIndicatorStatus = c.decodeIfPresent<std::int64_t>("deviceIndicatorStatus");
    d.deviceStatus = c.decodeIfPresent<std::int64_t>("deviceStatus");
    // Required, so a missing flag is an error and is not mistaken for an offline device.
    d.online = c.decode<bool>("online");
    d.lastPing = c.decodeIfPresent<std::string>("lastPing");
    d.batteryCurrentCapacity = c.decodeIfPresent<std::int64_t>("batteryCurrentCapacity");
    d.stage = c.decodeIfPresent<std::int64_t>("stage");
    d.progress = c.decodeIfPresent<std::int64_t>("progress");
    d.contentStatus = c.decodeIfPresent<std::int64_t>("contentStatus");
    d.ipAddress = c.decodeIfPresent<std::string>("ipAddress");
    d.bundle = c.decodeIfPresent<std::string>("bundle");
    // A flag, whereas deviceStatus and contentStatus are integers; a number sent here would not be
    // of the requested type.
    d.bundleStatus = c.decodeIfPresent<bool>("bundleStatus");
    d.posId = c.decodeIfPresent<std::string>("posId");
    d.hqId = c.decodeIfPresent<std::string>("hqId");
    d.hqIndicator = c.decodeIfPresent<std::int64_t>("hqIndicator");
    d.countryCode = c.decodeIfPresent<std::string>("countryCode");
    d.languageCode = c.decodeIfPresent<std::string>("languageCode");
    d.categoryID = c.decodeIfPresent<std::int64_t>("categoryID");
    d.removable = c.decodeIfPresent<bool>("removable");
    // These last three keys are spelled with underscores, unlike the camel-case ones above, and
    // encode() has to use the same spelling.
    d.is_idle = c.decodeIfPresent<bool>("is_idle");
    d.is_resetting = c.decodeIfPresent<bool>("is_resetting");
    d.is_stuck = c.decodeIfPresent<bool>("is_stuck");
    return d;
}

// Writes the three required fields in every case and the others only when they hold a value, so
// the output satisfies decode().
void EnrolledDeviceInfo::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("serialNumber", serialNumber);
    c.encode("udid", udid);
    c.encodeIfPresent("marketingName", marketingName);
    c.encodeIfPresent("partDescription", partDescription);
    c.encodeIfPresent("productVersion", productVersion);
    c.encodeIfPresent("diskCapacity", diskCapacity);
    c.encodeIfPresent("diskAvailable", diskAvailable);
    c.encodeIfPresent("deviceIndicatorStatus", deviceIndicatorStatus);
    c.encodeIfPresent("deviceStatus", deviceStatus);
    c.encode("online", online);
    c.encodeIfPresent("lastPing", lastPing);
    c.encodeIfPresent("batteryCurrentCapacity", batteryCurrentCapacity);
    c.encodeIfPresent("stage", stage);
    c.encodeIfPresent("progress", progress);
    c.encodeIfPresent("contentStatus", contentStatus);
    c.encodeIfPresent("ipAddress", ipAddress);
    c.encodeIfPresent("bundle", bundle);
    c.encodeIfPresent("bundleStatus", bundleStatus);
    c.encodeIfPresent("posId", posId);
    c.encodeIfPresent("hqId", hqId);
    c.encodeIfPresent("hqIndicator", hqIndicator);
    c.encodeIfPresent("countryCode", countryCode);
    c.encodeIfPresent("languageCode", languageCode);
    c.encodeIfPresent("categoryID", categoryID);
    c.encodeIfPresent("removable", removable);
    c.encodeIfPresent("is_idle", is_idle);
    c.encodeIfPresent("is_resetting", is_resetting);
    c.encodeIfPresent("is_stuck", is_stuck);
}

// Every decoded field takes part, so two records of the same device differ as soon as its battery
// level or last ping does. An absent number is not equal to 0, nor an absent flag to false.
// lastPing is compared as text: "10:00Z" and "11:00+01:00" name the same moment but count as
// different.
bool operator==(const EnrolledDeviceInfo& a, const EnrolledDeviceInfo& b) {
    using kerrow::canonicallyEqual;
    // The string_view casts on the two required texts select the overload for plain text; a
    // std::string would convert just as readily to the optional parameter, leaving the call
    // ambiguous.
    return canonicallyEqual(std::string_view(a.serialNumber), b.serialNumber) &&
           canonicallyEqual(std::string_view(a.udid), b.udid) && canonicallyEqual(a.marketingName, b.marketingName) &&
           canonicallyEqual(a.partDescription, b.partDescription) &&
           canonicallyEqual(a.productVersion, b.productVersion) && a.diskCapacity == b.diskCapacity &&
           a.diskAvailable == b.diskAvailable && a.deviceIndicatorStatus == b.deviceIndicatorStatus &&
           a.deviceStatus == b.deviceStatus && a.online == b.online && canonicallyEqual(a.lastPing, b.lastPing) &&
           a.batteryCurrentCapacity == b.batteryCurrentCapacity && a.stage == b.stage && a.progress == b.progress &&
           a.contentStatus == b.contentStatus && canonicallyEqual(a.ipAddress, b.ipAddress) &&
           canonicallyEqual(a.bundle, b.bundle) && a.bundleStatus == b.bundleStatus &&
           canonicallyEqual(a.posId, b.posId) && canonicallyEqual(a.hqId, b.hqId) && a.hqIndicator == b.hqIndicator &&
           canonicallyEqual(a.countryCode, b.countryCode) && canonicallyEqual(a.languageCode, b.languageCode) &&
           a.categoryID == b.categoryID && a.removable == b.removable && a.is_idle == b.is_idle &&
           a.is_resetting == b.is_resetting && a.is_stuck == b.is_stuck;
}

}  // namespace vitrinecore
