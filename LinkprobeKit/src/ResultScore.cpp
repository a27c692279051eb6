/*
 * Turns the stored records of a run into a verdict, great or fixes required, and into the texts
 * that explain it. ResultScore::tier() checks hosts, latency, speed and dual band and stops at the
 * first failure, while scoreDescription() goes through the same checks to the end and lists what
 * failed. Both rest on the derived values of NetworkTestResult further down, which are computed
 * from the stored tests at each call and not cached. The run's chosen store is also converted
 * here, to and from JSON data.
 */
#include "LinkprobeKit/ResultScore.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "BedrockValue/JSONDecoder.hpp"
#include "BedrockValue/JSONEncoder.hpp"
#include "Kerrow/JSONCoding.hpp"
#include "Kerrow/Store.hpp"
#include "Kerrow/StoreSelectionMethod.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "LinkprobeKit/TestConstants.hpp"

namespace linkprobekit {

// These fixed, unlocalized texts must stay the exact counterparts of those in fromRawValue()
// below, which matches them case by case and returns nothing for other text.
std::string rawValue(ResultTier tier) {
    return tier == ResultTier::great ? "Great" : "Fixes Required";
}

std::optional<ResultTier> fromRawValue(std::type_identity<ResultTier>, std::string_view text) {
    if (text == "Great") return ResultTier::great;
    if (text == "Fixes Required") return ResultTier::fixesRequired;
    return std::nullopt;
}

std::string localizedDescription(ResultTier tier) {
    return LinkprobeKit::localizedString(tier == ResultTier::great ? "GreatResultTitle" : "BadResultTitle");
}

std::string ResultScore::ScoreProblem::description() const {
    switch (kind_) {
        case Kind::SpeedProblem:
            return formatWithInteger(LinkprobeKit::localizedString("SpeedProblemShortDescription"), number_);
        case Kind::PhyModeProblem:
            return LinkprobeKit::localizedString("NoneACNetworkTypeProblemShortDescription");
        case Kind::HostReachabilityProblem:
            return LinkprobeKit::localizedString("HostReachableProblemShortDescription");
    }
    // Reached just for a value outside the listed kinds. With no default case in the switch, a
    // compiler can warn when a new kind is left unhandled.
    return {};
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3, and clamps results that do not
// fit. NaN and both infinities give 0, not a limit.
long long roundedHalfAway(double value) {
    if (!std::isfinite(value)) return 0;
    double rounded = std::round(value);
    // The largest long long becomes 2^63 as a double, one more than the type can hold. Hence >=
    // and not >: casting 2^63 itself would be undefined.
    if (rounded >= static_cast<double>(std::numeric_limits<long long>::max()))
        return std::numeric_limits<long long>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<long long>::min()))
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(rounded);
}

// The exempt host is whichever comes last in tcpDomains(), so the order of that list matters:
// appending a domain moves the exemption to it.
std::optional<std::string> exemptReachabilityHost() {
    const auto& hosts = TestConstants::tcpDomains();
    if (hosts.empty()) return std::nullopt;
    return hosts.back();
}

namespace {

// The average is rounded before the comparison, so one that lies half a unit below the minimum
// still passes. formattedSpeed() rounds the same way, which keeps the displayed number in line
// with the verdict.
bool speedPasses(const NetworkTestResult& run) {
    return roundedHalfAway(run.averageSpeed()) >= ResultScore::minDownloadSpeed;
}

// A run that did not collect dual-band information, or has no wireless network, cannot fail this
// check.
bool dualbandMissing(const NetworkTestResult& run) {
    if (!run.collectedDualbandInfo()) return false;
    auto network = run.wirelessNetwork();
    return network && network->dualbandChannel() == WirelessNetwork::noDualbandChannel;
}

}  // namespace

// A run without a measurable latency is not acceptable, and a latency equal to minLatency already
// fails because the comparison is strict.
bool ResultScore::acceptableLatency() const {
    auto latency = test->judgedLatency();
    return latency && *latency < minLatency;
}

ResultTier ResultScore::tier() const {
    if (!test->allHostsReachable()) return Tier::fixesRequired;
    if (!acceptableLatency()) return Tier::fixesRequired;
    if (!speedPasses(*test)) return Tier::fixesRequired;
    if (dualbandMissing(*test)) return Tier::fixesRequired;
    return Tier::great;
}

std::string ResultScore::scoreDescription() const {
    std::vector<std::string> lines;
    if (!speedPasses(*test))
        lines.push_back(
            formatWithInteger(LinkprobeKit::localizedString("SpeedProblemShortDescription"), minDownloadSpeed));
    if (!test->allHostsReachable())
        lines.push_back(LinkprobeKit::localizedString("HostReachableProblemShortDescription"));
    if (dualbandMissing(*test)) lines.push_back(LinkprobeKit::localizedString("NoDualbandProblemShortDescription"));
    auto latencies = test->averageLatencies();
    // Separates "could not be measured" from "measured but too high"; acceptableLatency() returns
    // false for both, so the first case has to be tested before it.
    if (!latencies || latencies->empty())
        lines.push_back(LinkprobeKit::localizedString("CouldNotMeasureLatencyDescription"));
    else if (!acceptableLatency())
        lines.push_back(LinkprobeKit::localizedString("LatencyProblemShortDescription"));
    if (lines.empty()) return "The network meets all requirements.";
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

// Derived values of a run.

ResultScore NetworkTestResult::score() {
    // The score shares ownership of the run, so the run stays alive as long as the score does. A
    // run not held by a shared pointer makes shared_from_this() throw.
    return ResultScore(std::static_pointer_cast<NetworkTestResult>(shared_from_this()));
}

ResultTier NetworkTestResult::tier() {
    return score().tier();
}

std::string NetworkTestResult::title() {
    return localizedDescription(tier());
}

std::optional<kerrow::StoreSelectionMethod> NetworkTestResult::storeSelectionMethod() const {
    auto raw = storeSelectionMethodRaw();
    if (!raw) return std::nullopt;
    return kerrow::fromRawValue(std::type_identity<kerrow::StoreSelectionMethod>(), *raw);
}

void NetworkTestResult::setStoreSelectionMethod(const std::optional<kerrow::StoreSelectionMethod>& method) {
    setStoreSelectionMethodRaw(method ? std::optional(kerrow::rawValue(*method)) : std::nullopt);
}

std::optional<kerrow::Store> NetworkTestResult::userSelectedStore() const {
    auto data = userSelectedStoreData();
    if (!data) return std::nullopt;
    try {
        return bedrock::JSONDecoder().decode<kerrow::Store>(*data);
    } catch (const std::exception& error) {
        // The failure is logged and reported as no store, so callers cannot tell damaged data from
        // an absent choice.
        logError(error, "Failed to decode store from OrbisStore");
        return std::nullopt;
    }
}

void NetworkTestResult::setUserSelectedStore(const std::optional<kerrow::Store>& store) {
    if (!store) return setUserSelectedStoreData(std::nullopt);
    try {
        // Encoding comes before the setter is entered, so if it throws, the previously stored data
        // stays in place.
        setUserSelectedStoreData(bedrock::JSONEncoder().encode(*store));
    } catch (const std::exception& error) {
        logError(error, "Error encoding store for OrbisStore");
    }
}

// A run with no reachability records passes. The first unreachable host that is not the exempt one
// decides the result.
bool NetworkTestResult::allHostsReachable() const {
    const auto exempt = exemptReachabilityHost();
    for (const auto& host : reachabilityTests()) {
        if (host->reachable()) continue;
        auto url = host->url();
        // Without a URL the host cannot be matched with the exempt one, so it counts as a real
        // failure.
        if (!url) return false;
        if (exempt && *url == *exempt) continue;
        return false;
    }
    return true;
}

double NetworkTestResult::averageSpeed() const {
    auto tests = throughputTests();
    if (tests.empty()) return 0.0;
    double sum = 0;
    for (const auto& test : tests) sum += test->speed();
    return sum / static_cast<double>(tests.size());
}

// Gives one mean per URL, in order of first appearance. No value means there were no latency tests
// or an object had the wrong type; an empty list means that tests exist but none had both a URL
// and samples.
std::optional<std::vector<std::pair<std::string, double>>> NetworkTestResult::averageLatencies() const {
    auto all = objects("latencyTests");
    if (all.empty()) return std::nullopt;
    std::vector<std::pair<std::string, double>> map;
    for (const auto& object : all) {
        auto test = std::dynamic_pointer_cast<LatencyTestResult>(object);
        if (!test) return std::nullopt;
        auto url = test->url();
        auto latencies = test->latencies();
        if (!url || !latencies || latencies->empty()) continue;
        double sum = 0;
        for (double latency : *latencies) sum += latency;
        double mean = sum / static_cast<double>(latencies->size());
        auto existing = std::find_if(map.begin(), map.end(), [&](const auto& entry) { return entry.first == *url; });
        // A repeated URL replaces the earlier mean and does not blend with it: samples 10 and 20
        // followed by a second test with 30 leave 30, not 20.
        if (existing != map.end())
            existing->second = mean;
        else
            map.emplace_back(*url, mean);
    }
    return map;
}

// The slowest host decides: means of 20 and 45 are judged as 45, so one slow host cannot hide
// behind fast ones.
std::optional<double> NetworkTestResult::judgedLatency() const {
    auto map = averageLatencies();
    if (!map || map->empty()) return std::nullopt;
    double worst = map->front().second;
    for (const auto& entry : *map) worst = std::max(worst, entry.second);
    return worst;
}

std::string NetworkTestResult::formattedSpeed() const {
    double speed = averageSpeed();
    // Written as a negation so that NaN lands here as well. A run without throughput trials
    // averages 0 and also shows "< 1", while 1.5 shows "2".
    if (!(speed >= 1.0)) return "< 1";
    return std::to_string(roundedHalfAway(speed));
}

bool NetworkTestResult::anyOlvaneServicesFound() const {
    for (const auto& test : olvaneTests())
        if (test->foundOlvaneService()) return true;
    return false;
}

}  // namespace linkprobekit
