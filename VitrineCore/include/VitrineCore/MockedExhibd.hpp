#pragma once
// A stored set of answers to the daemon's operations, edited by the debug
// settings. One process-wide instance, shared(), is kept in the standard user
// defaults under "MockedExhibd" as JSON and can be replaced from a property
// list ("MockExhibd.plist" in the main bundle by default).
//
// Every operation answers from the fields and ignores its arguments, so
// nothing passed in (a Wi-Fi password included) is ever kept or stored.
// Nothing fails or logs. The fields carry no lock: the debug settings use
// them on the main thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "BedrockValue/Coding.hpp"
#include "Kerrow/UserDefaultsPersistable.hpp"
#include "VitrineCore/DemoDeviceManagable.hpp"

namespace vitrinecore {

class MockedExhibd final : public DemoDeviceManagable, public kerrow::UserDefaultsPersistable<MockedExhibd> {
public:
    static constexpr std::string_view userDefaultsKey = "MockedExhibd";

    MockedExhibd() = default;
    MockedExhibd(const MockedExhibd&) = default;
    MockedExhibd& operator=(const MockedExhibd&) = default;

    // Created on first use from the user defaults, else with every field at
    // its default; safe for concurrent first use. Assigning replaces it;
    // assigning nullptr makes it again on next use.
    static std::shared_ptr<MockedExhibd> shared();
    static void setShared(std::shared_ptr<MockedExhibd> mock);

    // Replaces shared() with the mock decoded from the property list at
    // `from` (the main bundle's "MockExhibd.plist" when not given). False,
    // and shared() unchanged, when there is no such file or it does not
    // read or decode. The user defaults are not written.
    static bool loadMockData(const std::optional<std::filesystem::path>& from = std::nullopt);

    // saveToUserDefaults() and loadFromUserDefaults() (UserDefaultsPersistable)
    // keep the JSON form in the standard user defaults under "MockedExhibd".

    bool prepare() override;
    bool prepare(const std::string& withWiFi, const std::optional<std::string>& password) override;
    bool isEnrolled() override;
    bool isContentFrozen() override;
    bool isContentFrozen_xpc() override;
    bool unenroll(bool eraseDemoContent) override;
    std::optional<DemoDeviceOptions> getDeviceOptions() override;
    // Always true; nothing is stored.
    bool setStoreOpenAt(std::int64_t openHour, std::int64_t openMinute, std::int64_t closeHour,
                        std::int64_t closeMinute) override;
    // Always true; nothing is stored.
    bool setIdleDelay(std::int64_t idleDelay) override;
    // _storeID, whatever _shouldMockStoreID says.
    std::optional<std::string> getStoreID() override;
    bool configureWiFi(const std::string& networkName, const std::optional<std::string>& password) override;
    bool cancelOperation() override;
    bool lockDemoContent() override;
    bool unlockDemoContent() override;

    // Every key is read only when present, except "shouldMockStoreID",
    // which is required.
    static MockedExhibd decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    // Equal when every field is.
    friend bool operator==(const MockedExhibd& a, const MockedExhibd& b);

    std::optional<bool> _shouldPrepare;
    std::optional<bool> _shouldPrepareWiFi;
    std::optional<bool> _isEnrolled;
    std::optional<bool> _isContentFrozen;
    std::optional<bool> _shouldUnenroll;
    std::optional<bool> _shouldConfigureWifi;
    std::optional<bool> _shouldCancelOperation;
    std::optional<bool> _shouldLockDemoContent;
    std::optional<bool> _shouldUnlockDemoContent;
    std::optional<bool> _shouldMockBlobStore;
    std::optional<bedrock::Data> _mockBlobData;
    bool _shouldMockStoreID = false;
    std::optional<std::string> _storeID;
    std::optional<DemoDeviceOptions> _deviceOptions;
};

}  // namespace vitrinecore
