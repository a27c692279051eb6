/*
 * Gives typed access to the key-value records of the results store and builds the model that
 * describes them. Getters turn a missing, mistyped or out-of-range value into none or a fallback,
 * so callers need not check stored data themselves. The string keys used by the accessors must
 * match the attribute and relationship names in makeResultsModel(), since the compiler cannot
 * compare them. A run creates its linked records through makeChild(), and resultsModel() hands out
 * one shared model that also carries the version-1 migration step.
 */
#include "LinkprobeKit/ResultsModel.hpp"

#include <cmath>
#include <limits>

#include "Stowage/ManagedObjectContext.hpp"
#include "Stowage/Model.hpp"

namespace linkprobekit {

using stowage::AttributeType;
using stowage::DeleteRule;

// Typed access.

std::optional<std::string> ResultsRecord::text(std::string_view key) const {
    if (const std::string* value = this->value(key).asText()) return *value;
    return std::nullopt;
}

// Passing none stores an empty value, which text() then reads back as none.
void ResultsRecord::setText(std::string_view key, const std::optional<std::string>& text) {
    setValue(key, text ? bedrock::Value(*text) : bedrock::Value());
}

// A flag that is missing or not a boolean reads as false, so callers cannot tell it from a stored
// false.
bool ResultsRecord::flag(std::string_view key) const {
    return value(key).asBool().value_or(false);
}

void ResultsRecord::setFlag(std::string_view key, bool value) {
    setValue(key, bedrock::Value(value));
}

// The stored integer may be wider than 16 bits. A value outside the range gives the fallback
// instead of a truncated number.
std::int16_t ResultsRecord::int16(std::string_view key, std::int16_t fallback) const {
    auto stored = value(key).asInteger();
    if (!stored || *stored < std::numeric_limits<std::int16_t>::min() ||
        *stored > std::numeric_limits<std::int16_t>::max())
        return fallback;
    return static_cast<std::int16_t>(*stored);
}

void ResultsRecord::setInt16(std::string_view key, std::int16_t value) {
    setValue(key, bedrock::Value(static_cast<long long>(value)));
}

// Reading and writing both replace NaN and infinities with 0.0, so arithmetic on the result starts
// from a finite number.
double ResultsRecord::real(std::string_view key) const {
    auto stored = value(key).asReal();
    return stored && std::isfinite(*stored) ? *stored : 0.0;
}

void ResultsRecord::setReal(std::string_view key, double value) {
    setValue(key, bedrock::Value(std::isfinite(value) ? value : 0.0));
}

// Gives null when no run is linked or the linked object is not a NetworkTestResult.
std::shared_ptr<NetworkTestResult> ResultsChildRecord::sourceTest() const {
    return std::dynamic_pointer_cast<NetworkTestResult>(object("sourceTest"));
}

void ResultsChildRecord::setSourceTest(const std::shared_ptr<NetworkTestResult>& run) {
    setObject("sourceTest", run);
}

// The list is read whole or not at all: one element that is not a finite number makes the result
// none. A stored empty list gives an empty vector, which is distinct from none.
std::optional<std::vector<double>> LatencyTestResult::latencies() const {
    const bedrock::Array* array = value("latencies").asArray();
    if (!array) return std::nullopt;
    std::vector<double> values;
    values.reserve(array->size());
    for (const auto& element : *array) {
        auto number = element.asReal();
        if (!number || !std::isfinite(*number)) return std::nullopt;
        values.push_back(*number);
    }
    return values;
}

// None clears the attribute, while an empty list is stored as an empty array. Non-finite entries
// are dropped one by one, so 12.5, infinity, 14.0 is stored as two elements and positions may
// shift.
void LatencyTestResult::setLatencies(const std::optional<std::vector<double>>& value) {
    if (!value) return setValue("latencies", bedrock::Value());
    bedrock::Array array;
    array.reserve(value->size());
    // A round-trip time is always finite; anything else is not kept.
    for (double latency : *value)
        if (std::isfinite(latency)) array.emplace_back(latency);
    setValue("latencies", bedrock::Value(std::move(array)));
}

std::optional<bedrock::Date> NetworkTestResult::testDate() const {
    return value("testDate").asDate();
}

void NetworkTestResult::setTestDate(const std::optional<bedrock::Date>& date) {
    setValue("testDate", date ? bedrock::Value(*date) : bedrock::Value());
}

// Returns a copy of the bytes, so the result stays valid after the attribute changes.
std::optional<bedrock::Data> NetworkTestResult::userSelectedStoreData() const {
    if (const bedrock::Data* data = value("userSelectedStoreData").asData()) return *data;
    return std::nullopt;
}

void NetworkTestResult::setUserSelectedStoreData(const std::optional<bedrock::Data>& data) {
    setValue("userSelectedStoreData", data ? bedrock::Value(*data) : bedrock::Value());
}

namespace {

// Accepts only a dictionary with both coordinates as numbers in range. Since this is the single
// check behind location() and setLocation(), a changed limit applies to reading and writing alike.
std::optional<orbis::GeoLocation> locationFromValue(const bedrock::Value& value) {
    const bedrock::Dictionary* dictionary = value.asDictionary();
    if (!dictionary) return std::nullopt;
    const bedrock::Value* latitude = dictionary->find("latitude");
    const bedrock::Value* longitude = dictionary->find("longitude");
    auto lat = latitude ? latitude->asReal() : std::nullopt;
    auto lon = longitude ? longitude->asReal() : std::nullopt;
    // The comparisons are negated on purpose: NaN fails every comparison, so !(x <= 90.0) rejects
    // it where x > 90.0 would let it pass. The limits themselves are valid, so latitude 90 is kept
    // and 90.5 is refused.
    if (!lat || !lon || !(std::abs(*lat) <= 90.0) || !(std::abs(*lon) <= 180.0)) return std::nullopt;
    return orbis::GeoLocation(*lat, *lon);
}

// Writes the same two keys that locationFromValue reads; rename them only together.
bedrock::Value valueFromLocation(const orbis::GeoLocation& location) {
    bedrock::Dictionary dictionary;
    dictionary.set("latitude", location.latitude());
    dictionary.set("longitude", location.longitude());
    return bedrock::Value(std::move(dictionary));
}

}  // namespace

std::optional<orbis::GeoLocation> NetworkTestResult::location() const {
    return locationFromValue(value("location"));
}

// The location is converted and read back before it is stored, so only a value that location() can
// return is kept. Anything else, including none, clears the attribute.
void NetworkTestResult::setLocation(const std::optional<orbis::GeoLocation>& location) {
    if (location && locationFromValue(valueFromLocation(*location)))
        setValue("location", valueFromLocation(*location));
    else
        setValue("location", bedrock::Value());
}

std::shared_ptr<WirelessNetwork> NetworkTestResult::wirelessNetwork() const {
    return std::dynamic_pointer_cast<WirelessNetwork>(object("wirelessNetwork"));
}

void NetworkTestResult::setWirelessNetwork(const std::shared_ptr<WirelessNetwork>& network) {
    setObject("wirelessNetwork", network);
}

std::shared_ptr<CellularNetwork> NetworkTestResult::cellularNetwork() const {
    return std::dynamic_pointer_cast<CellularNetwork>(object("cellularNetwork"));
}

void NetworkTestResult::setCellularNetwork(const std::shared_ptr<CellularNetwork>& network) {
    setObject("cellularNetwork", network);
}

// Inserts a record of type T in the run's own context and links it to the run. The result is null
// when the run belongs to no context or the insert gives nothing.
template <class T>
std::shared_ptr<T> NetworkTestResult::makeChild() {
    auto context = managedObjectContext();
    if (!context) return nullptr;
    auto child = context->insertNewObject<T>(T::entityName());
    if (!child) return nullptr;
    // shared_from_this() requires the run to be owned by a shared_ptr already. The downcast is
    // sound because this object is a NetworkTestResult.
    child->setSourceTest(std::static_pointer_cast<NetworkTestResult>(shared_from_this()));
    return child;
}

// The template body exists only in this source file, so each child type used elsewhere needs an
// explicit instantiation here. A new child type without one fails at link time.
template std::shared_ptr<ThroughputTestResult> NetworkTestResult::makeChild<ThroughputTestResult>();
template std::shared_ptr<LatencyTestResult> NetworkTestResult::makeChild<LatencyTestResult>();
template std::shared_ptr<HostReachabilityTestResult> NetworkTestResult::makeChild<HostReachabilityTestResult>();
template std::shared_ptr<OlvaneTestResult> NetworkTestResult::makeChild<OlvaneTestResult>();
template std::shared_ptr<WirelessNetwork> NetworkTestResult::makeChild<WirelessNetwork>();
template std::shared_ptr<CellularNetwork> NetworkTestResult::makeChild<CellularNetwork>();

// The model.

namespace {

stowage::AttributeDescription text(const char* name) {
    return {name, AttributeType::string};
}
// The last member is the default value, so a record that never sets the flag holds false.
stowage::AttributeDescription flag(const char* name) {
    return {name, AttributeType::boolean, false, bedrock::Value(false)};
}
// The default is 0 unless the caller names another, as dualbandChannel does with its own constant.
stowage::AttributeDescription int16(const char* name, int fallback = 0) {
    return {name, AttributeType::integer16, false, bedrock::Value(fallback)};
}
stowage::AttributeDescription real(const char* name) {
    return {name, AttributeType::doubleValue, false, bedrock::Value(0.0)};
}

// Describes the link from a child back to its run. Deleting a child only clears the link
// (nullify), while the run's own relationships use cascade, so deleting a run deletes its children
// too. The argument must name the matching relationship on NetworkTestResult.
stowage::RelationshipDescription toRun(const char* inverse) {
    return {"sourceTest", "NetworkTestResult", inverse, false, false, DeleteRule::nullify};
}

stowage::ManagedObjectModel makeResultsModel() {
    using stowage::EntityDescription;
    // Each relationship is declared twice, once on the run with the inverse "sourceTest" and once
    // on the child through toRun(). Both ends must change together, for example "latencyTests" in
    // the run's list and in toRun("latencyTests"). withClass ties an entity to the C++ class that
    // the casts in the accessors expect.
    std::vector<EntityDescription> entities{
        EntityDescription(
            "NetworkTestResult",
            {text("id"),
             {"testDate", AttributeType::date},
             text("storeID"),
             text("storeType"),
             text("storeSelectionMethodRaw"),
             {"userSelectedStoreData", AttributeType::binary},
             text("token"),
             flag("manualTest"),
             flag("collectedDualbandInfo"),
             flag("collectedInternalMetrics"),
             {"location", AttributeType::transformable},
             text("gpsDeterminedCountry"),
             text("gpsDeterminedStoreAddress"),
             text("userGivenStoreBrand"),
             text("userGivenStoreAddress"),
             text("userGivenStoreCountry")},
            {{"throughputTests", "ThroughputTestResult", "sourceTest", true, true, DeleteRule::cascade},
             {"latencyTests", "LatencyTestResult", "sourceTest", true, true, DeleteRule::cascade},
             {"reachabilityTests", "HostReachabilityTestResult", "sourceTest", true, true, DeleteRule::cascade},
             {"olvaneTests", "OlvaneTestResult", "sourceTest", true, true, DeleteRule::cascade},
             {"wirelessNetwork", "WirelessNetwork", "sourceTest", false, false, DeleteRule::cascade},
             {"cellularNetwork", "CellularNetwork", "sourceTest", false, false, DeleteRule::cascade}})
            .withClass<NetworkTestResult>(),
        EntityDescription("ThroughputTestResult",
                          {text("url"), text("pod"), real("speed"), real("totalMegabytesDownloaded")},
                          {toRun("throughputTests")})
            .withClass<ThroughputTestResult>(),
        EntityDescription("LatencyTestResult",
                          {text("url"),
                           real("timeout"),
                           int16("packetsLost"),
                           int16("totalAttempts"),
                           {"latencies", AttributeType::transformable}},
                          {toRun("latencyTests")})
            .withClass<LatencyTestResult>(),
        EntityDescription("HostReachabilityTestResult", {text("url"), text("connectionType"), flag("reachable")},
                          {toRun("reachabilityTests")})
            .withClass<HostReachabilityTestResult>(),
        EntityDescription("OlvaneTestResult", {flag("foundOlvaneService")}, {toRun("olvaneTests")})
            .withClass<OlvaneTestResult>(),
        EntityDescription("WirelessNetwork",
                          {text("ssid"), text("bssid"), text("band"), text("frequency"), text("phyMode"),
                           int16("channel"), int16("dualbandChannel", WirelessNetwork::noDualbandChannel),
                           int16("rssi"), int16("noise"), int16("transferRate"), int16("transmitPower"),
                           text("globalIP"), text("clientIP"), text("ipString"), flag("collectedInternalMetrics")},
                          {toRun("wirelessNetwork")})
            .withClass<WirelessNetwork>(),
        EntityDescription("CellularNetwork", {text("carrier"), text("radioTechnology"), int16("signalStrength")},
                          {toRun("cellularNetwork")})
            .withClass<CellularNetwork>(),
    };
    // The migration function is handed over here, not called. It calls resultsModel() itself, so
    // running it at this point would re-enter the static initialisation below, which is undefined
    // behaviour.
    return stowage::ManagedObjectModel("ResultsModel", 2, std::move(entities), migrateResultsFromVersion1);
}

}  // namespace

// The local static makes the first call build the model, and concurrent first callers wait for it.
// Later calls return another shared_ptr to the same model.
std::shared_ptr<const stowage::ManagedObjectModel> resultsModel() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const std::shared_ptr<const stowage::ManagedObjectModel>& model =
        *new std::shared_ptr<const stowage::ManagedObjectModel>(
            std::make_shared<const stowage::ManagedObjectModel>(makeResultsModel()));
    return model;
}

}  // namespace linkprobekit
