/*
 * Keeps a managed device's state in one property-list file and answers every query and change from
 * it. Queries take the process-wide lock, parse the file through readState() and pick out one
 * entry. Changes go through update(), which holds the same lock while it reads the file, lets a
 * small lambda edit the dictionary and hands the result to writeState(). No state is kept in
 * memory between calls, so a handle holds only its path. The lock is not recursive, so neither a
 * lambda nor a helper may call a method that takes it.
 */
#include "Exhibra/ProvisionedManagedDevice.hpp"

#include <fstream>
#include <iterator>
#include <mutex>

#include "BedrockValue/TextFormats.hpp"
#include "Exhibra/WiFiJoiner.hpp"
#include "Orbis/DurableFile.hpp"
#include "Orbis/Paths.hpp"

namespace exhibra {
namespace {

namespace fs = std::filesystem;

// These keys are the file format. After renaming one, an entry in an existing file would read as
// absent, and the old entry would stay behind as an unknown one.
constexpr const char* kEnrolled = "enrolled";
constexpr const char* kStoreID = "storeID";
constexpr const char* kDeviceOptions = "deviceOptions";
constexpr const char* kStoreHours = "storeHours";
constexpr const char* kIdleDelay = "idleDelay";
constexpr const char* kContentFrozen = "contentFrozen";
constexpr const char* kWiFi = "wifi";
constexpr const char* kPendingOperation = "pendingOperation";

// One lock for every state file of the process: read-modify-write cycles
// never interleave.
std::mutex& stateLock() {
    // Allocated once and never destroyed, so a call made during process exit still finds a valid
    // mutex.
    static auto* lock = new std::mutex;
    return *lock;
}

// A missing entry and one that asBool() gives nothing for both count as false.
bool flag(const bedrock::Dictionary& state, std::string_view key) {
    const bedrock::Value* value = state.find(key);
    return value && value->asBool().value_or(false);
}

void setWiFi(bedrock::Dictionary& state, const std::string& networkName, const std::optional<std::string>& password) {
    state.set(kWiFi, bedrock::Dictionary{{"networkName", networkName}, {"secured", password.has_value()}});
}

}  // namespace

ProvisionedManagedDevice::ProvisionedManagedDevice(std::filesystem::path stateFile)
    : stateFile_(std::move(stateFile)) {}

void ProvisionedManagedDevice::removeAbandonedTemporaries(const std::filesystem::path& stateFile) {
    // The orbis:: qualifier is needed: unqualified, the name would find this member first and call
    // itself without end.
    orbis::removeAbandonedTemporaries(stateFile);
}

std::filesystem::path ProvisionedManagedDevice::defaultStateFile() {
    return orbis::paths::configuration() / stateFileName;
}

// Takes no lock itself, so callers must hold stateLock(). A file that cannot be opened, does not
// parse or has a root other than a dictionary gives nothing.
std::optional<bedrock::Dictionary> ProvisionedManagedDevice::readState() const {
    std::ifstream file(stateFile_, std::ios::binary);
    if (!file) return std::nullopt;
    bedrock::Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    try {
        bedrock::Value root = bedrock::plist::parse(bytes);
        // The dictionary can be moved out because root is a local that ends here.
        if (auto* dictionary = root.asDictionary()) return std::move(*dictionary);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Called by update() with the lock held. Serialising comes first, so a state that cannot be
// serialised fails before the disk is touched.
bool ProvisionedManagedDevice::writeState(const bedrock::Dictionary& state) const {
    bedrock::Data bytes;
    try {
        bytes = bedrock::plist::serialize(bedrock::Value(state), bedrock::plist::Format::xml);
    } catch (const std::exception&) {
        return false;
    }
    // A temporary left by a writer that died mid-write is superseded now.
    orbis::removeAbandonedTemporaries(stateFile_);
    // writeFileDurably() answers an error, which tests true on failure, hence the negation.
    return !orbis::writeFileDurably(stateFile_,
                                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
}

// The change edits a copy in memory, so when it answers false its partial edits are dropped and
// nothing is written.
bool ProvisionedManagedDevice::update(const std::function<bool(bedrock::Dictionary&)>& change) {
    std::lock_guard lock(stateLock());
    std::optional<bedrock::Dictionary> state = readState();
    if (!state || !change(*state)) return false;
    return writeState(*state);
}

bool ProvisionedManagedDevice::prepare() {
    return update([](bedrock::Dictionary& state) {
        // The mere presence of the entry blocks enrolling, whatever its value. A device already
        // enrolled passes and is written again.
        if (state.contains(kPendingOperation)) return false;
        state.set(kEnrolled, true);
        return true;
    });
}

bool ProvisionedManagedDevice::prepareWithWiFi(const std::string& networkName,
                                               const std::optional<std::string>& password) {
    if (networkName.empty()) return false;
    // The network and the enrolment go into a single rewrite, so the file never holds one without
    // the other from this call.
    return update([&](bedrock::Dictionary& state) {
        if (state.contains(kPendingOperation)) return false;
        setWiFi(state, networkName, password);
        state.set(kEnrolled, true);
        return true;
    });
}

bool ProvisionedManagedDevice::isEnrolled() {
    std::lock_guard lock(stateLock());
    auto state = readState();
    return state && flag(*state, kEnrolled);
}

bool ProvisionedManagedDevice::isContentFrozen() {
    std::lock_guard lock(stateLock());
    auto state = readState();
    return state && flag(*state, kContentFrozen);
}

bool ProvisionedManagedDevice::isContentFrozen_xpc() {
    // Must not take the lock here, since isContentFrozen() takes it and a second lock on the same
    // thread would deadlock.
    return isContentFrozen();
}

bool ProvisionedManagedDevice::unenroll(bool eraseDemoContent) {
    return update([&](bedrock::Dictionary& state) {
        // A second unenroll() in a row answers false, because the first one stored false here.
        if (!flag(state, kEnrolled)) return false;
        state.set(kEnrolled, false);
        if (eraseDemoContent) state.set(kContentFrozen, false);
        return true;
    });
}

std::optional<bedrock::Dictionary> ProvisionedManagedDevice::getDeviceOptions() {
    std::lock_guard lock(stateLock());
    auto state = readState();
    if (!state) return std::nullopt;
    const bedrock::Value* options = state->find(kDeviceOptions);
    if (!options || !options->asDictionary()) return std::nullopt;
    // Returns a copy, as the pointer leads into the local state that ends with this call.
    return *options->asDictionary();
}

bool ProvisionedManagedDevice::setStoreOpenAt(std::int64_t openHour, std::int64_t openMinute, std::int64_t closeHour,
                                              std::int64_t closeMinute) {
    auto isHour = [](std::int64_t hour) { return hour >= 0 && hour <= 23; };
    auto isMinute = [](std::int64_t minute) { return minute >= 0 && minute <= 59; };
    // Each number is checked alone, before the file is read: 23:59 passes and 24:00 fails. The
    // order is not compared, so opening at 9:00 and closing at 2:00 is accepted.
    if (!isHour(openHour) || !isMinute(openMinute) || !isHour(closeHour) || !isMinute(closeMinute)) return false;
    return update([&](bedrock::Dictionary& state) {
        state.set(kStoreHours, bedrock::Dictionary{{"openHour", static_cast<long long>(openHour)},
                                                   {"openMinute", static_cast<long long>(openMinute)},
                                                   {"closeHour", static_cast<long long>(closeHour)},
                                                   {"closeMinute", static_cast<long long>(closeMinute)}});
        return true;
    });
}

bool ProvisionedManagedDevice::setIdleDelay(std::int64_t idleDelay) {
    // Zero is accepted; -1 is refused without reading the file.
    if (idleDelay < 0) return false;
    return update([&](bedrock::Dictionary& state) {
        state.set(kIdleDelay, static_cast<long long>(idleDelay));
        return true;
    });
}

std::optional<std::string> ProvisionedManagedDevice::getStoreID() {
    std::lock_guard lock(stateLock());
    auto state = readState();
    if (!state) return std::nullopt;
    const bedrock::Value* storeID = state->find(kStoreID);
    if (!storeID || !storeID->asText()) return std::nullopt;
    return *storeID->asText();
}

bool ProvisionedManagedDevice::configureWiFi(const std::string& networkName,
                                             const std::optional<std::string>& password) {
    if (networkName.empty()) return false;
    {
        // Checks for a readable state before joining, so no network is joined that could not be
        // recorded. The block ends the lock early, because update() below takes it again.
        std::lock_guard lock(stateLock());
        if (!readState()) return false;
    }
    // Joined first, outside the state lock: joining may take a while.
    if (WiFiJoiner::shared()->join(networkName, password) != WiFiJoinResult::joined) return false;
    // Reads the state anew instead of reusing the earlier read, so changes made by other threads
    // during the join are kept.
    return update([&](bedrock::Dictionary& state) {
        setWiFi(state, networkName, password);
        return true;
    });
}

bool ProvisionedManagedDevice::cancelOperation() {
    // The answer of erase() serves twice: it is the result of the call, and with nothing pending
    // it also stops update() from rewriting the file.
    return update([](bedrock::Dictionary& state) { return state.erase(kPendingOperation); });
}

bool ProvisionedManagedDevice::lockDemoContent() {
    // Enrolment is not looked at, and locking content that is already frozen succeeds again.
    return update([](bedrock::Dictionary& state) {
        state.set(kContentFrozen, true);
        return true;
    });
}

bool ProvisionedManagedDevice::unlockDemoContent() {
    return update([](bedrock::Dictionary& state) {
        state.set(kContentFrozen, false);
        return true;
    });
}

}  // namespace exhibra
