/*
 * Reads the radio technology, carrier name and signal strength from the telephony API and hands
 * them over as one result. The work is synchronous: start calls the completion handler before it
 * returns, on the caller's thread. Two tables do the translation, one from telephony identifiers
 * to the enum and one between the enum and its text. saveResult later passes the values to the
 * shared results store.
 */
#include "LinkprobeKit/CellularNetworkInfoTest.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "LinkprobeKit/ResultsStoring.hpp"
#include "Orbis/Telephony.hpp"

namespace linkprobekit {

namespace {

using Technology = OrbisRadioAccessTechnology;

// Serves both rawValue and fromRawValue, so each text must be unique for the round trip to hold.
// Keep the count equal to the rows: a larger count would leave null text pointers at the end.
constexpr std::array<std::pair<Technology, const char*>, 12> kRawValues{{
    {Technology::GPRS, "GPRS"},
    {Technology::EDGE, "EDGE"},
    {Technology::WCDMA, "WCDMA"},
    {Technology::HSDPA, "HSDPA"},
    {Technology::HSUPA, "HSUPA"},
    {Technology::CDMA1x, "CDMA 1x"},
    {Technology::CDMAEVDORev0, "CDMA EVDO Rev0"},
    {Technology::CDMAEVDORevA, "CDMA EVDO RevA"},
    {Technology::CDMAEVDORevB, "CDMA EVDO RevB"},
    {Technology::HRPD, "HRPD"},
    {Technology::LTE, "LTE"},
    {Technology::Unknown, "Unknown"},
}};

// Built on the first call, so it does not depend on when the orbis constants are initialised.
// Unknown has no row, as it is the fallback of the lookup.
const std::array<std::pair<const char*, Technology>, 11>& identifiers() {
    static const std::array<std::pair<const char*, Technology>, 11> table{{
        {orbis::radioaccess::GPRS, Technology::GPRS},
        {orbis::radioaccess::EDGE, Technology::EDGE},
        {orbis::radioaccess::WCDMA, Technology::WCDMA},
        {orbis::radioaccess::HSDPA, Technology::HSDPA},
        {orbis::radioaccess::HSUPA, Technology::HSUPA},
        {orbis::radioaccess::CDMA1x, Technology::CDMA1x},
        {orbis::radioaccess::CDMAEVDORev0, Technology::CDMAEVDORev0},
        {orbis::radioaccess::CDMAEVDORevA, Technology::CDMAEVDORevA},
        {orbis::radioaccess::CDMAEVDORevB, Technology::CDMAEVDORevB},
        {orbis::radioaccess::eHRPD, Technology::HRPD},
        {orbis::radioaccess::LTE, Technology::LTE},
    }};
    return table;
}

}  // namespace

std::string rawValue(OrbisRadioAccessTechnology technology) {
    for (const auto& [c, text] : kRawValues)
        if (c == technology) return text;
    return "Unknown";
}

// The first argument carries only a type; it selects the overload, since C++ cannot overload on
// the return type. The text "Unknown" yields the Unknown enumerator, while an unlisted text yields
// nullopt.
std::optional<OrbisRadioAccessTechnology> fromRawValue(std::type_identity<OrbisRadioAccessTechnology>,
                                                       std::string_view text) {
    for (const auto& [c, raw] : kRawValues)
        if (text == raw) return c;
    return std::nullopt;
}

OrbisRadioAccessTechnology radioAccessTechnologyFromOrbisTelephonyString(std::string_view identifier) {
    for (const auto& [id, c] : identifiers())
        if (identifier == id) return c;
    return Technology::Unknown;
}

void CellularNetworkInfoTest::TestResult::saveResult(NetworkTestResult& sourceResult) const {
    auto store = ResultsStoring::shared();
    if (!store) return;
    // A missing strength is stored as 0. Clamping comes before the narrowing cast: 40000 becomes
    // 32767, where the cast alone would give -25536.
    const auto signal = std::clamp<std::int64_t>(signalStrength.value_or(0), INT16_MIN, INT16_MAX);
    store->setCellularNetwork(sourceResult, {carrier, cellularTechnology, static_cast<std::int16_t>(signal)});
}

std::shared_ptr<CellularNetworkInfoTest> CellularNetworkInfoTest::make(const CellularNetworkInfoTestOptions& options) {
    return std::make_shared<CellularNetworkInfoTest>(options);
}

void CellularNetworkInfoTest::start(CompletionHandler completionHandler) {
    orbis::TelephonyNetworkInfo info;
    // Stays empty when the system names no technology, and the result's text is then left unset.
    // An identifier that is present but not in the table gives "Unknown" instead.
    std::optional<Technology> technology;
    if (const auto& current = info.currentRadioAccessTechnology()) {
        technology = radioAccessTechnologyFromOrbisTelephonyString(*current);
    }
    std::optional<std::string> carrier;
    if (auto provider = info.subscriberCellularProvider()) carrier = provider->carrierName;
    // Starts at 0 so that the result holds a defined number even if the query writes nothing.
    std::int32_t signal = 0;
    info.querySignalStrength(nullptr, nullptr, &signal);
    if (!completionHandler) return;
    TestResult result;
    result.carrier = carrier;
    if (technology) result.cellularTechnology = rawValue(*technology);
    result.signalStrength = signal;
    completionHandler(*this, result);
}

std::shared_ptr<NetworkTestDelegate> CellularNetworkInfoTest::delegate() const {
    // The pointer is copied under the lock, so the caller's copy keeps the delegate alive if
    // another thread replaces it.
    std::lock_guard lock(mutex_);
    return delegate_;
}
void CellularNetworkInfoTest::setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

}  // namespace linkprobekit
