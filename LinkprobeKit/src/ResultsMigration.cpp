// Version 1 kept one flat row per run in the table "NetworkTestResult" (see
// docs/linkprobekit-results.md). Upgrading adds the version-2 columns and
// tables, then this step replaces every version-1 row by its version-2 graph.

#include <charconv>
#include <cmath>
#include <limits>

#include "BedrockValue/PropertyListDecoder.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Stowage/Migration.hpp"
#include "Stowage/Model.hpp"

namespace linkprobekit {

namespace {

using Row = stowage::MigrationContext::Row;

// A column missing from the row reads as a default-constructed value, so the typed readers below
// handle absent and mistyped columns in one path. The returned reference points into the row or to
// the static, so it must not outlive the row.
const bedrock::Value& column(const Row& row, const std::string& name) {
    static const bedrock::Value none;
    auto found = row.find(name);
    return found == row.end() ? none : found->second;
}

std::optional<std::string> textColumn(const Row& row, const std::string& name) {
    if (const std::string* text = column(row, name).asText()) return *text;
    return std::nullopt;
}

// Booleans are stored as the integers 0 and 1.
std::optional<bool> boolColumn(const Row& row, const std::string& name) {
    auto number = column(row, name).asInteger();
    // An integer other than 0 or 1 counts as no value and leaves the choice to the caller's
    // value_or. A stored 2 in collectedInternalMetrics therefore ends up as false.
    if (!number || (*number != 0 && *number != 1)) return std::nullopt;
    return *number == 1;
}

// Out-of-range numbers become 0 like missing ones; they are neither clamped nor wrapped. For
// example, 40000 gives 0, where a plain cast would give -25536.
std::int16_t int16Column(const Row& row, const std::string& name) {
    auto number = column(row, name).asInteger();
    if (!number || *number < std::numeric_limits<std::int16_t>::min() ||
        *number > std::numeric_limits<std::int16_t>::max())
        return 0;
    return static_cast<std::int16_t>(*number);
}

std::optional<double> realColumn(const Row& row, const std::string& name) {
    auto number = column(row, name).asReal();
    // NaN and infinities count as missing. dateColumn relies on this, so a non-finite date becomes
    // no date.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

// Dates are stored as seconds since 2001 (a real).
std::optional<bedrock::Date> dateColumn(const Row& row, const std::string& name) {
    auto seconds = realColumn(row, name);
    if (!seconds) return std::nullopt;
    return bedrock::Date{*seconds};
}

// Object values are stored as binary property lists.
std::optional<bedrock::Value> objectColumn(const Row& row, const std::string& name) {
    const bedrock::Data* data = column(row, name).asData();
    if (!data) return std::nullopt;
    // The decoder throws on data it cannot parse. Catching it here makes a damaged blob look like
    // an absent column, so the rest of the row still migrates.
    try {
        return bedrock::PropertyListDecoder::parse(*data);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An optional sign, then digits only; none outside the 16-bit range.
std::optional<std::int16_t> decimalChannel(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts a leading minus but not a leading
    // plus.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Catches both empty text and a lone sign.
    if (digits.empty()) return std::nullopt;
    // This check also stops a second sign. Without it "--5" would lose its first minus, parse as
    // -5 and be negated to 5.
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A run of digits too long for long long fails here with a range error.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (negative) value = -value;
    // The range is tested after the sign is applied, so "-32768" is accepted while "32768" is not.
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(value);
}

// Tells whether the model defines the entity; the inserts below are skipped when it does not.
bool hasEntity(stowage::ManagedObjectContext&, const stowage::ManagedObjectModel& model, const char* name) {
    return model.entity(name) != nullptr;
}

// Turns one version-1 row into a run record with its linked child records. It keeps references
// only, so the context and the model must outlive it.
class V1ToV2MigrationPolicy {
public:
    V1ToV2MigrationPolicy(stowage::ManagedObjectContext& context, const stowage::ManagedObjectModel& model)
        : context_(context), model_(model) {}

    // Builds the run first, because the child records created afterwards link back to it. An empty
    // or unknown entity name leaves the row without a replacement.
    void createDestinationInstances(const Row& source, const std::string& destinationEntityName) {
        logger().debug("Beginning Orbis Store v1 to v2 migration...");
        if (destinationEntityName.empty() || !model_.entity(destinationEntityName)) return;
        auto run = context_.insertNewObject<NetworkTestResult>(destinationEntityName);
        if (!run) return;

        run->setTestDate(dateColumn(source, "testDate"));
        run->setStoreID(textColumn(source, "storeID"));
        // No column is read here: every migrated run is marked as manual.
        run->setManualTest(true);
        run->setGpsDeterminedCountry(textColumn(source, "gpsDeterminedCountry"));
        run->setGpsDeterminedStoreAddress(textColumn(source, "gpsDeterminedStoreAddress"));
        run->setUserGivenStoreBrand(textColumn(source, "userGivenStoreBrand"));
        run->setUserGivenStoreAddress(textColumn(source, "userGivenStoreAddress"));
        run->setUserGivenStoreCountry(textColumn(source, "userGivenStoreCountry"));
        if (auto location = objectColumn(source, "location"); location && location->asDictionary()) {
            run->setValue("location", *location);
            // The raw dictionary is stored first and then read back through location(), which
            // checks the coordinates. If that yields nothing, as for a latitude of 95, the
            // attribute is cleared again.
            if (!run->location()) run->setValue("location", bedrock::Value());
        }

        if (boolColumn(source, "collectedInternalMetrics").value_or(false)) migrateWifiNetworkInfo(source, run);

        // A throughput record is created even when averageSpeed is missing; its speed is then 0.
        if (hasEntity(context_, model_, "ThroughputTestResult")) {
            auto throughput = context_.insertNewObject<ThroughputTestResult>("ThroughputTestResult");
            throughput->setSpeed(realColumn(source, "averageSpeed").value_or(0.0));
            throughput->setSourceTest(run);
        }

        // isHostMap must pass before the loop, which dereferences asBool() for each entry without
        // testing it.
        if (auto hosts = objectColumn(source, "hostsReachable"); hosts && isHostMap(*hosts)) {
            for (const auto& [host, reachable] : *hosts->asDictionary()) {
                if (!hasEntity(context_, model_, "HostReachabilityTestResult")) break;
                auto record = context_.insertNewObject<HostReachabilityTestResult>("HostReachabilityTestResult");
                record->setConnectionType("TCP");
                record->setUrl(host);
                record->setReachable(*reachable.asBool());
                record->setSourceTest(run);
            }
        }

        // The second column counts only when the first is missing or not 0 or 1. A stored 0 in
        // olvaneServiceFound wins even if sonderbyHubFound is 1.
        bool found =
            boolColumn(source, "olvaneServiceFound").value_or(boolColumn(source, "sonderbyHubFound").value_or(false));
        newOlvaneTest(found, run);
    }

private:
    // One non-boolean entry rejects the whole map. An empty dictionary passes and simply produces
    // no records.
    static bool isHostMap(const bedrock::Value& value) {
        const bedrock::Dictionary* dictionary = value.asDictionary();
        if (!dictionary) return false;
        for (const auto& entry : *dictionary)
            if (!entry.second.isBool()) return false;
        return true;
    }

    // The run's flag is set here, after the entity check, so it becomes true only together with a
    // WirelessNetwork record.
    void migrateWifiNetworkInfo(const Row& source, const std::shared_ptr<NetworkTestResult>& run) {
        if (!hasEntity(context_, model_, "WirelessNetwork")) return;
        auto network = context_.insertNewObject<WirelessNetwork>("WirelessNetwork");
        run->setCollectedInternalMetrics(true);
        network->setFrequency(textColumn(source, "networkFrequency"));
        // The source column holds text but the new attribute is a number. Text that decimalChannel
        // refuses, such as "36 (5 GHz)", leaves the model's default of 0.
        if (auto text = textColumn(source, "networkChannel"))
            if (auto channel = decimalChannel(*text)) network->setChannel(*channel);
        network->setNoise(int16Column(source, "networkNoise"));
        network->setRssi(int16Column(source, "networkSignalStrength"));
        network->setPhyMode(textColumn(source, "networkType"));
        network->setTransferRate(int16Column(source, "transferRate"));
        run->setWirelessNetwork(network);
    }

    void newOlvaneTest(bool found, const std::shared_ptr<NetworkTestResult>& run) {
        if (!hasEntity(context_, model_, "OlvaneTestResult")) return;
        auto olvane = context_.insertNewObject<OlvaneTestResult>("OlvaneTestResult");
        olvane->setFoundOlvaneService(found);
        olvane->setSourceTest(run);
    }

    stowage::ManagedObjectContext& context_;
    const stowage::ManagedObjectModel& model_;
};

}  // namespace

// The model carries this function as its migration step. It returns at once for a source version
// other than 1, so such stores are left as they are.
void migrateResultsFromVersion1(stowage::MigrationContext& migration) {
    if (migration.sourceVersion() != 1) return;
    stowage::ManagedObjectContext& context = migration.destination();
    const stowage::ManagedObjectModel& model = *resultsModel();
    const auto& rows = migration.rows("NetworkTestResult");

    // The version-1 rows share the run table: remove them before their
    // replacements are inserted.
    for (const auto& old : context.fetch(stowage::FetchRequest("NetworkTestResult"))) context.deleteObject(old);

    V1ToV2MigrationPolicy policy(context, model);
    for (const auto& row : rows) policy.createDestinationInstances(row, "NetworkTestResult");
}

}  // namespace linkprobekit
