#pragma once
// The devices enrolled at this device's store, as the device-management
// service lists them, fetched 50 at a time. Every page request is announced
// before it is sent and when its answer arrives, and every change of the list
// is announced, on the default notification centre (no sender, no user info).
//
// Starting a refresh: when serviceState() is not refreshing, set nextPage to
// 0 and call refreshDevices(0). A refresh that fails keeps serviceError() set
// until the next refresh starts. Main thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "Bedrock/ErrorRef.hpp"
#include "VitrineCore/EnrolledDeviceInfo.hpp"

namespace vitrine {

inline constexpr const char* OtherDevicesDidChange = "com.kelda.vzr.vitrine.otherdevices.didChange";
inline constexpr const char* OtherDevicesServiceDidBeginRefresh = "com.kelda.vzr.vitrine.otherdevices.beganRefresh";
inline constexpr const char* OtherDevicesServiceDidEndRefresh = "com.kelda.vzr.vitrine.otherdevices.endedRefresh";

// Why a refresh could not be sent or gave no devices.
class OtherDevicesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OtherDevicesDataManager {
public:
    enum class ServiceState { idle, refreshing };
    static constexpr std::int64_t pageSize = 50;

    static OtherDevicesDataManager& shared();

    virtual ~OtherDevicesDataManager() = default;

    const std::vector<vitrinecore::EnrolledDeviceInfo>& otherDevicesInfo() const { return otherDevicesInfo_; }
    // Posts OtherDevicesDidChange when the new list differs from the old one.
    void setOtherDevicesInfo(std::vector<vitrinecore::EnrolledDeviceInfo> devices);
    ServiceState serviceState() const { return serviceState_; }
    const bedrock::ErrorRef& serviceError() const { return serviceError_; }

    std::int64_t nextPage = 0;

    // Requests the page (zero-based) and, while the answers say more follow,
    // the next ones.
    virtual void refreshDevices(std::int64_t page);
    // This device's entry: the first whose serial number equals this
    // device's exactly.
    virtual std::optional<vitrinecore::EnrolledDeviceInfo> thisDeviceInfo() const;

    // Back to the state of a new manager (tests).
    void reset();

protected:
    OtherDevicesDataManager() = default;

private:
    std::vector<vitrinecore::EnrolledDeviceInfo> otherDevicesInfo_;
    ServiceState serviceState_ = ServiceState::idle;
    bedrock::ErrorRef serviceError_;
};

}  // namespace vitrine
