#pragma once
// The daemon stand-in for Linux: the daemon's state is a property-list file
// that device management provisions in the data root's configuration folder
// (<data root>/Configuration/exhibd.plist). Without that file the device has
// no daemon and EXBManagedDevice::sharedInstance() answers nothing.
//
// The file is a dictionary; every entry is optional:
//
//   enrolled          bool        isEnrolled(); prepare() sets it, unenroll() clears it
//   storeID           text        getStoreID()
//   deviceOptions     dictionary  getDeviceOptions(), passed on as provisioned
//   storeHours        dictionary  openHour, openMinute, closeHour, closeMinute (integers)
//   idleDelay         integer     setIdleDelay()
//   contentFrozen     bool        isContentFrozen(); lockDemoContent() / unlockDemoContent()
//   wifi              dictionary  networkName (text), secured (bool)
//   pendingOperation  text        an operation in progress; cancelOperation() ends it
//
// Every message reads the file afresh. A message that changes the state
// rewrites the whole file atomically (temporary file, fsync, rename; mode
// 0600) and answers false when the file is missing, unreadable or cannot be
// written, leaving it unchanged. Entries the stand-in does not know are kept.
// Wi-Fi passwords are never written: the state records only whether the
// network was given one.

#include <filesystem>
#include <functional>

#include "Exhibra/EXBManagedDevice.hpp"

namespace exhibra {

class ProvisionedManagedDevice final : public EXBManagedDevice {
public:
    static constexpr const char* stateFileName = "exhibd.plist";

    explicit ProvisionedManagedDevice(std::filesystem::path stateFile);

    // <configuration folder>/exhibd.plist, read from the environment at each call.
    static std::filesystem::path defaultStateFile();

    const std::filesystem::path& stateFile() const { return stateFile_; }

    // Removes the temporary copies of `stateFile` that no writer holds: those
    // of a write cut short by a kill. Every write does it too.
    static void removeAbandonedTemporaries(const std::filesystem::path& stateFile);

    // prepare() enrols; it fails while another operation is pending.
    bool prepare() override;
    // Configures the network, then enrols.
    bool prepareWithWiFi(const std::string& networkName, const std::optional<std::string>& password) override;
    bool isEnrolled() override;
    bool isContentFrozen() override;
    bool isContentFrozen_xpc() override;
    // Fails when the device is not enrolled; erasing also unfreezes the content.
    bool unenroll(bool eraseDemoContent) override;
    std::optional<bedrock::Dictionary> getDeviceOptions() override;
    // Fails for hours outside 0-23 or minutes outside 0-59.
    bool setStoreOpenAt(std::int64_t openHour, std::int64_t openMinute, std::int64_t closeHour,
                        std::int64_t closeMinute) override;
    // Fails for a negative delay.
    bool setIdleDelay(std::int64_t idleDelay) override;
    std::optional<std::string> getStoreID() override;
    // Joins the network through WiFiJoiner::shared() (NetworkManager), then
    // records it. Fails for an empty network name, without a state file, when
    // joining is not available and when the network was not joined.
    bool configureWiFi(const std::string& networkName, const std::optional<std::string>& password) override;
    // True when an operation was pending and is now cancelled; false when none was.
    bool cancelOperation() override;
    bool lockDemoContent() override;
    bool unlockDemoContent() override;

private:
    std::optional<bedrock::Dictionary> readState() const;
    // Reads, changes and writes the state under the process-wide lock; the
    // change answers false to leave the file untouched.
    bool update(const std::function<bool(bedrock::Dictionary&)>& change);
    bool writeState(const bedrock::Dictionary& state) const;

    std::filesystem::path stateFile_;
};

}  // namespace exhibra
