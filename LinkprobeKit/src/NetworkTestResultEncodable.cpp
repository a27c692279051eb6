/*
 * Turns a test result into the document that is sent. The constructors copy what is needed from
 * the records into plain values, and the encode methods later write those values under fixed keys.
 * NetworkTestResultEncodable is the root and holds the network and the list of tests, which are
 * each written as a type name next to the data of that type. Optional values that are empty leave
 * their key out. A throughput speed that cannot be sent makes the encoding throw, not the
 * construction.
 */
#include "LinkprobeKit/NetworkTestResultEncodable.hpp"

#include <cmath>

#include "BedrockValue/Encoder.hpp"
#include "BedrockValue/EncodingError.hpp"
#include "BedrockValue/ISO8601DateFormatter.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "Orbis/Bundle.hpp"

namespace linkprobekit {

namespace {

// Gives nothing when the main bundle has no such entry or holds something other than text there,
// so the key is left out of the document.
std::optional<std::string> hostAppVersion() {
    const bedrock::Value* value = orbis::Bundle::main().object("BundleShortVersionString");
    if (value && value->asText()) return *value->asText();
    return std::nullopt;
}

// An empty text from the formatter counts as no date, so that the document has no date key instead
// of an empty one.
std::optional<std::string> isoDate(const std::optional<bedrock::Date>& date) {
    if (!date) return std::nullopt;
    std::string text = bedrock::ISO8601DateFormatter().string(*date);
    if (text.empty()) return std::nullopt;
    return text;
}

// Cellular is asked first, so it wins if a result has both kinds of network. With neither, the
// document has no network key.
std::optional<NetworkEncodable> networkOf(const NetworkTestResult& result) {
    if (auto cellular = result.cellularNetwork())
        return NetworkEncodable::cellular(CellularNetworkEncodable(*cellular));
    if (auto wireless = result.wirelessNetwork())
        return NetworkEncodable::wireless(WirelessNetworkEncodable(*wireless));
    return std::nullopt;
}

// Needs a store and a location on both sides; if one of them is missing there is no distance,
// which is not the same as a distance of 0.
std::optional<double> distanceToStore(const NetworkTestResult& result, const std::optional<kerrow::Store>& store) {
    if (!store) return std::nullopt;
    auto storeLocation = store->location();
    auto resultLocation = result.location();
    if (!storeLocation || !resultLocation) return std::nullopt;
    return storeLocation->distance(*resultLocation);
}

}  // namespace

// The channel field doubles as the flag: noDualbandChannel marks a network without a second
// channel.
bool isDualband(const WirelessNetwork& network) {
    return network.dualbandChannel() != WirelessNetwork::noDualbandChannel;
}

// The lost share as a fraction, not a percentage: 3 lost of 12 attempts gives 0.25. Without
// attempts there is no share, which also avoids dividing by zero. The casts keep the division from
// being done in integers, where 3 / 12 would be 0.
std::optional<double> packetLoss(const LatencyTestResult& result) {
    if (result.totalAttempts() == 0) return std::nullopt;
    return static_cast<double>(result.packetsLost()) / static_cast<double>(result.totalAttempts());
}

// The marker value for "no second channel" is turned into an empty optional here, so it does not
// reach the document. dualBand is still written as false in that case, while dualBandChannel is
// left out.
WirelessNetworkEncodable::WirelessNetworkEncodable(const WirelessNetwork& network)
    : ssid(network.ssid()),
      rssi(network.rssi()),
      bssid(network.bssid()),
      networkProtocol(network.phyMode()),
      noise(network.noise()),
      transmitRate(network.transferRate()),
      channel(network.channel()),
      band(network.band()),
      globalIP(network.globalIP()),
      clientIP(network.clientIP()),
      ipString(network.ipString()),
      dualBand(isDualband(network)),
      dualBandChannel(isDualband(network) ? std::optional<std::int16_t>(network.dualbandChannel()) : std::nullopt) {}

void WirelessNetworkEncodable::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("ssid", ssid);
    c.encode("rssi", rssi);
    c.encodeIfPresent("bssid", bssid);
    c.encodeIfPresent("networkProtocol", networkProtocol);
    c.encode("noise", noise);
    c.encode("transmitRate", transmitRate);
    c.encode("channel", channel);
    c.encodeIfPresent("band", band);
    c.encodeIfPresent("globalIP", globalIP);
    c.encodeIfPresent("clientIP", clientIP);
    c.encodeIfPresent("ipString", ipString);
    c.encode("dualBand", dualBand);
    c.encodeIfPresent("dualBandChannel", dualBandChannel);
}

CellularNetworkEncodable::CellularNetworkEncodable(const CellularNetwork& network)
    : carrier(network.carrier()),
      signalStrength(network.signalStrength()),
      radioTechnology(network.radioTechnology()) {}

void CellularNetworkEncodable::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("carrier", carrier);
    c.encodeIfPresent("signalStrength", signalStrength);
    c.encodeIfPresent("radioTechnology", radioTechnology);
}

void NetworkEncodable::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    // The type name tells a reader which set of keys to expect under networkInfo.
    c.encode("networkType", networkType());
    // The generic lambda is compiled for each alternative of the variant, so a new kind of network
    // must be encodable as well.
    std::visit([&](const auto& info) { c.encode("networkInfo", info); }, info_);
}

// The speed is sent as a whole number: 93.4 becomes 93 and 93.5 becomes 94. NaN, an infinity or a
// value outside the 64-bit range leaves speed empty, because casting such a double to an integer
// is undefined. The constructor does not report this; encode does.
ThroughputTestEncodable::ThroughputTestEncodable(const ThroughputTestResult& record)
    : url(record.url()), pod(record.pod()), totalMegabytesDownloaded(record.totalMegabytesDownloaded()) {
    const double rounded = std::round(record.speed());  // halves away from zero
    // 2^63 itself is out of range; every double below it converts exactly.
    if (std::isfinite(rounded) && rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)
        speed = static_cast<std::int64_t>(rounded);
    else
        speed = std::nullopt;
}

void ThroughputTestEncodable::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("url", url);
    // Failing here stops the encoding, so a result is not sent with a missing or invented speed.
    if (!speed)
        throw bedrock::EncodingError::invalidValue(
            "speed",
            {.codingPath = {},
             .debugDescription = "A throughput speed that is not finite or beyond the integer range cannot be sent.",
             .underlyingError = {}});
    c.encode("speed", *speed);
    c.encodeIfPresent("pod", pod);
    c.encodeIfPresent("totalMegabytesDownloaded", totalMegabytesDownloaded);
}

HostReachabilityTestResultEncodable::HostReachabilityTestResultEncodable(const HostReachabilityTestResult& record)
    : url(record.url()), connected(record.reachable()) {}

void HostReachabilityTestResultEncodable::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    // A fixed text, not read from the record.
    c.encode("connectionType", std::string_view("TCP"));
    c.encodeIfPresent("url", url);
    c.encode("connected", connected);
}

OlvaneTestResultEncodable::OlvaneTestResultEncodable(const OlvaneTestResult& record)
    : foundOlvaneService(record.foundOlvaneService()) {}

void OlvaneTestResultEncodable::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("foundOlvaneService", foundOlvaneService);
}

LatencyTestResultEncodable::LatencyTestResultEncodable(const LatencyTestResult& record)
    : url(record.url()),
      packetsLost(record.packetsLost()),
      totalAttempts(record.totalAttempts()),
      timeout(record.timeout()),
      latencies(record.latencies()) {}

void LatencyTestResultEncodable::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("url", url);
    c.encode("packetsLost", packetsLost);
    c.encode("totalAttempts", totalAttempts);
    c.encode("timeout", timeout);
    c.encodeIfPresent("latencies", latencies);
}

// The names follow the order of the alternatives in payload_: 0 is throughput, 1 reachability, 2
// olvane and 3 latency. Reordering the variant without changing this switch would put the wrong
// name on the data. A new alternative would fall into the default and be called "latency".
std::string TestEncodable::testType() const {
    switch (payload_.index()) {
        case 0:
            return "throughput";
        case 1:
            return "connectivity";
        case 2:
            return "olvane";
        default:
            return "latency";
    }
}

void TestEncodable::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("testType", testType());
    // Writes whichever payload is held under the same key; testType is what tells the kinds apart.
    std::visit([&](const auto& data) { c.encode("testData", data); }, payload_);
}

// Members are initialized in the order of their declaration, whatever the order of this list.
// distanceToSelectedStore reads the store member, so store must stay declared before it.
NetworkTestResultEncodable::NetworkTestResultEncodable(NetworkTestResult& result, std::optional<std::string> token)
    : date(isoDate(result.testDate())),
      overallResult(result.tier()),
      resultType(result.manualTest() ? "manual" : "automated"),
      device(kerrow::DeviceInfo::currentDevice()),
      appVersion(hostAppVersion()),
      appID(LinkprobeKit::shared().appID()),
      businessCategory(LinkprobeKit::shared().businessCategory()),
      network(networkOf(result)),
      token(std::move(token)),
      tests(getEncodedTests(result)),
      storeSelectionMethod(result.storeSelectionMethod()),
      store(result.userSelectedStore()),
      distanceToSelectedStore(distanceToStore(result, store)) {}

// The entries are grouped by kind in a fixed order, not sorted by the time they ran: one
// throughput and two latency records give three entries with the throughput one first. The records
// are dereferenced without a check, so the lists must not hold null pointers.
std::vector<TestEncodable> NetworkTestResultEncodable::getEncodedTests(const NetworkTestResult& result) {
    std::vector<TestEncodable> tests;
    for (const auto& record : result.throughputTests())
        tests.push_back(TestEncodable::throughput(ThroughputTestEncodable(*record)));
    for (const auto& record : result.reachabilityTests())
        tests.push_back(TestEncodable::reachability(HostReachabilityTestResultEncodable(*record)));
    for (const auto& record : result.olvaneTests())
        tests.push_back(TestEncodable::olvane(OlvaneTestResultEncodable(*record)));
    for (const auto& record : result.latencyTests())
        tests.push_back(TestEncodable::latency(LatencyTestResultEncodable(*record)));
    return tests;
}

void NetworkTestResultEncodable::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("date", date);
    c.encode("overallResult", rawValue(overallResult));
    c.encode("resultType", resultType);
    c.encode("device", device);
    c.encodeIfPresent("appVersion", appVersion);
    c.encodeIfPresent("appID", appID);
    c.encodeIfPresent("businessCategory", businessCategory);
    c.encodeIfPresent("network", network);
    c.encodeIfPresent("token", token);
    c.encodeIfPresent("tests", tests);
    // The enum is written as its raw value, which needs an actual value, so the empty case is
    // tested here and not left to encodeIfPresent.
    if (storeSelectionMethod) c.encode("storeSelectionMethod", kerrow::rawValue(*storeSelectionMethod));
    c.encodeIfPresent("store", store);
    c.encodeIfPresent("distanceToSelectedStore", distanceToSelectedStore);
}

}  // namespace linkprobekit
