/*
 * Answers device calls from stored settings instead of a real device. One instance is shared by
 * the process: shared() creates it on first use from the user defaults, and setShared() or a
 * successful loadMockData() replaces it. The device calls only report settings, with an unset flag
 * read as false, and none of them changes the mock. decode and encode use the same keys, so a mock
 * can be written out and read back.
 */
#include "VitrineCore/MockedExhibd.hpp"

#include <fstream>
#include <iterator>
#include <mutex>

#include "Orbis/Bundle.hpp"

namespace vitrinecore {
namespace {

// The mutex guards the pointer only. Callers of shared() use the mock itself after the lock is
// released.
struct SharedMock {
    std::mutex mutex;
    std::shared_ptr<MockedExhibd> mock;
};

// Allocated once and never freed, so a thread that calls shared() while the process exits still
// finds a live mutex.
SharedMock& sharedMock() {
    static auto* state = new SharedMock;
    return *state;
}

// An empty file gives empty bytes; nullopt means the file could not be read.
std::optional<bedrock::Data> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    bedrock::Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

std::shared_ptr<MockedExhibd> MockedExhibd::shared() {
    SharedMock& state = sharedMock();
    // Held during the load too, so two first callers cannot create two mocks. The mutex is not
    // recursive: loadFromUserDefaults must not call shared() or setShared().
    std::lock_guard lock(state.mutex);
    if (!state.mock) {
        std::optional<MockedExhibd> stored = loadFromUserDefaults();
        state.mock = std::make_shared<MockedExhibd>(stored.value_or(MockedExhibd()));
    }
    return state.mock;
}

// Whoever already holds the old mock keeps it alive and goes on using it. Setting null makes the
// next shared() load from the user defaults again.
void MockedExhibd::setShared(std::shared_ptr<MockedExhibd> mock) {
    SharedMock& state = sharedMock();
    std::lock_guard lock(state.mutex);
    state.mock = std::move(mock);
}

bool MockedExhibd::loadMockData(const std::optional<std::filesystem::path>& from) {
    // Called for its effect: the mock from the user defaults exists before the file is tried, and
    // it stays in place when the load fails.
    shared();
    std::optional<std::filesystem::path> file = from;
    if (!file) file = orbis::Bundle::main().url("MockExhibd", "plist");
    if (!file) return false;
    std::optional<bedrock::Data> bytes = readFile(*file);
    if (!bytes) return false;
    try {
        auto loaded = std::make_shared<MockedExhibd>(bedrock::PropertyListDecoder().decode<MockedExhibd>(*bytes));
        // Reached only after the whole file has been decoded, so a bad property list never
        // replaces part of the current mock.
        setShared(std::move(loaded));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool MockedExhibd::prepare() {
    return _shouldPrepare.value_or(false);
}
// The network and password are ignored. The result has its own flag, so it can differ from that of
// prepare() without arguments.
bool MockedExhibd::prepare(const std::string&, const std::optional<std::string>&) {
    return _shouldPrepareWiFi.value_or(false);
}
bool MockedExhibd::isEnrolled() {
    return _isEnrolled.value_or(false);
}
bool MockedExhibd::isContentFrozen() {
    return _isContentFrozen.value_or(false);
}
bool MockedExhibd::isContentFrozen_xpc() {
    return isContentFrozen();
}
// Reports the configured outcome and leaves _isEnrolled alone: isEnrolled() gives the same answer
// after a successful call as before it.
bool MockedExhibd::unenroll(bool) {
    return _shouldUnenroll.value_or(false);
}
std::optional<DemoDeviceOptions> MockedExhibd::getDeviceOptions() {
    return _deviceOptions;
}
// Accepts any hours without checking or storing them, so getDeviceOptions() does not reflect the
// call.
bool MockedExhibd::setStoreOpenAt(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return true;
}
bool MockedExhibd::setIdleDelay(std::int64_t) {
    return true;
}
std::optional<std::string> MockedExhibd::getStoreID() {
    return _storeID;
}
bool MockedExhibd::configureWiFi(const std::string&, const std::optional<std::string>&) {
    return _shouldConfigureWifi.value_or(false);
}
bool MockedExhibd::cancelOperation() {
    return _shouldCancelOperation.value_or(false);
}
// As with unenroll, only the outcome is reported; isContentFrozen() does not follow it.
bool MockedExhibd::lockDemoContent() {
    return _shouldLockDemoContent.value_or(false);
}
bool MockedExhibd::unlockDemoContent() {
    return _shouldUnlockDemoContent.value_or(false);
}

MockedExhibd MockedExhibd::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    MockedExhibd mock;
    mock._shouldPrepare = c.decodeIfPresent<bool>("shouldPrepare");
    mock._shouldPrepareWiFi = c.decodeIfPresent<bool>("shouldPrepareWiFi");
    mock._isEnrolled = c.decodeIfPresent<bool>("isEnrolled");
    mock._isContentFrozen = c.decodeIfPresent<bool>("isContentFrozen");
    mock._shouldUnenroll = c.decodeIfPresent<bool>("shouldUnenroll");
    mock._shouldConfigureWifi = c.decodeIfPresent<bool>("shouldConfigureWifi");
    mock._shouldCancelOperation = c.decodeIfPresent<bool>("shouldCancelOperation");
    mock._shouldLockDemoContent = c.decodeIfPresent<bool>("shouldLockDemoContent");
    mock._shouldUnlockDemoContent = c.decodeIfPresent<bool>("shouldUnlockDemoContent");
    mock._shouldMockBlobStore = c.decodeIfPresent<bool>("shouldMockBlobStore");
    mock._mockBlobData = c.decodeIfPresent<bedrock::Data>("mockBlobData");
    // The one key that must be present. Without it the decoding fails, and loadMockData returns
    // false.
    mock._shouldMockStoreID = c.decode<bool>("shouldMockStoreID");
    mock._storeID = c.decodeIfPresent<std::string>("storeID");
    mock._deviceOptions = c.decodeIfPresent<DemoDeviceOptions>("deviceOptions");
    return mock;
}

// Keys must match those in decode. Unset settings are passed as unset, not as the false that the
// device calls would report.
void MockedExhibd::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("shouldPrepare", _shouldPrepare);
    c.encodeIfPresent("shouldPrepareWiFi", _shouldPrepareWiFi);
    c.encodeIfPresent("isEnrolled", _isEnrolled);
    c.encodeIfPresent("isContentFrozen", _isContentFrozen);
    c.encodeIfPresent("shouldUnenroll", _shouldUnenroll);
    c.encodeIfPresent("shouldConfigureWifi", _shouldConfigureWifi);
    c.encodeIfPresent("shouldCancelOperation", _shouldCancelOperation);
    c.encodeIfPresent("shouldLockDemoContent", _shouldLockDemoContent);
    c.encodeIfPresent("shouldUnlockDemoContent", _shouldUnlockDemoContent);
    c.encodeIfPresent("shouldMockBlobStore", _shouldMockBlobStore);
    c.encodeIfPresent("mockBlobData", _mockBlobData);
    c.encode("shouldMockStoreID", _shouldMockStoreID);
    c.encodeIfPresent("storeID", _storeID);
    c.encodeIfPresent("deviceOptions", _deviceOptions);
}

// Compares the stored optionals, not the answers: an unset _isEnrolled differs from a stored
// false, though isEnrolled() returns false for both. A new setting has to be added here as well as
// in decode and encode.
bool operator==(const MockedExhibd& a, const MockedExhibd& b) {
    return a._shouldPrepare == b._shouldPrepare && a._shouldPrepareWiFi == b._shouldPrepareWiFi &&
           a._isEnrolled == b._isEnrolled && a._isContentFrozen == b._isContentFrozen &&
           a._shouldUnenroll == b._shouldUnenroll && a._shouldConfigureWifi == b._shouldConfigureWifi &&
           a._shouldCancelOperation == b._shouldCancelOperation &&
           a._shouldLockDemoContent == b._shouldLockDemoContent &&
           a._shouldUnlockDemoContent == b._shouldUnlockDemoContent &&
           a._shouldMockBlobStore == b._shouldMockBlobStore && a._mockBlobData == b._mockBlobData &&
           a._shouldMockStoreID == b._shouldMockStoreID && a._storeID == b._storeID &&
           a._deviceOptions == b._deviceOptions;
}

}  // namespace vitrinecore
