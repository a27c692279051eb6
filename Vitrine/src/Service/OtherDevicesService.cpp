/*
 * Keeps the list of devices enrolled alongside this one and refreshes it from a web service page
 * by page. refreshDevices needs this device's serial number and store ID, then sends one request;
 * its reply, handled on the main queue, replaces or extends the list through setOtherDevicesInfo
 * and asks for the next page until the service stops reporting more. Progress and changes are
 * announced through the notification center, while the state and the last error stay in members
 * for observers to read.
 */
#include "Vitrine/Service/OtherDevicesService.hpp"

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Fetchwell/HTTPRequestableDebugAdditions.hpp"
#include "Fetchwell/JSONResponse.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Utilities/DeviceProperties.hpp"
#include "VitrineCore/ManagedDevice.hpp"
#include "VitrineCore/RefreshDevicesRequest.hpp"

namespace vitrine {

OtherDevicesDataManager& OtherDevicesDataManager::shared() {
    // Allocated once and never deleted, so the bare this captured by the reply handler in
    // refreshDevices stays valid until the process ends.
    static OtherDevicesDataManager* instance = new OtherDevicesDataManager();
    return *instance;
}

void OtherDevicesDataManager::setOtherDevicesInfo(std::vector<vitrinecore::EnrolledDeviceInfo> devices) {
    // The comparison has to come before the move, which empties devices. An identical list is
    // stored but posts nothing.
    const bool changed = devices != otherDevicesInfo_;
    otherDevicesInfo_ = std::move(devices);
    if (changed) orbis::NotificationCenter::defaultCenter().post(OtherDevicesDidChange);
}

void OtherDevicesDataManager::reset() {
    // Clears directly instead of through setOtherDevicesInfo, so no change is posted.
    otherDevicesInfo_.clear();
    serviceState_ = ServiceState::idle;
    serviceError_ = {};
    nextPage = 0;
}

// Finds this device by serial number in the fetched list, so it is empty until a page that
// contains the device has arrived, or when the serial is unknown. The caller gets a copy.
std::optional<vitrinecore::EnrolledDeviceInfo> OtherDevicesDataManager::thisDeviceInfo() const {
    const auto serial = currentDevice().serialNumber;
    if (!serial) return std::nullopt;
    for (const auto& device : otherDevicesInfo_)
        if (device.serialNumber == *serial) return device;
    return std::nullopt;
}

void OtherDevicesDataManager::refreshDevices(std::int64_t page) {
    const auto serial = currentDevice().serialNumber;
    // Both early exits leave the state idle with an error set, and post neither the begin nor the
    // end notification.
    if (!serial) {
        logger().error("Unable to get serial number, can't refresh other devices.");
        serviceState_ = ServiceState::idle;
        serviceError_ = OtherDevicesError("This device's serial number is unknown.");
        return;
    }
    auto exhibd = vitrinecore::ManagedDevice::exhibd();
    const auto storeID = exhibd ? exhibd->getStoreID() : std::nullopt;
    if (!storeID) {
        logger().error("Unable to get storeID for device, can't refresh other devices.");
        serviceState_ = ServiceState::idle;
        serviceError_ = OtherDevicesError("This device's store is unknown.");
        return;
    }

    serviceState_ = ServiceState::refreshing;
    if (page == 0) serviceError_ = {};  // a new refresh
    orbis::NotificationCenter::defaultCenter().post(OtherDevicesServiceDidBeginRefresh);

    vitrinecore::RefreshDevicesRequest request(*serial, *storeID, page, pageSize);
    fetchwell::send(request, orbis::DispatchQueue::main(),
                    [this, request](fetchwell::JSONResponse<vitrinecore::RefreshDevicesResponse> response) {
                        serviceState_ = ServiceState::idle;
                        orbis::NotificationCenter::defaultCenter().post(OtherDevicesServiceDidEndRefresh);

                        const auto details = [&] {
                            return bedrock::Dictionary{{"request", fetchwell::debugDescription(request)},
                                                       {"response", response.debugDescription()}};
                        };
                        if (bedrock::ErrorRef error = response.result.error()) {
                            logger().error("Failed device refresh attempt. " + error.message(), details());
                            serviceError_ = error;
                            return;
                        }
                        const vitrinecore::RefreshDevicesResponse* body = response.result.body();
                        if (!body || !body->content()) {
                            logger().error("OtherDevices response was empty, but shouldn't be.", details());
                            serviceError_ = OtherDevicesError("The service listed no devices.");
                            return;
                        }
                        // Only an explicit true replaces the list; any other answer appends the
                        // page to what is already held.
                        if (body->isFirstPage() == true) {
                            setOtherDevicesInfo(*body->content());
                        } else {
                            // Works on a copy so that setOtherDevicesInfo can still compare old
                            // with new.
                            auto devices = otherDevicesInfo_;
                            devices.insert(devices.end(), body->content()->begin(), body->content()->end());
                            setOtherDevicesInfo(std::move(devices));
                        }
                        // Only an explicit false continues. Counting from 0 with three pages, the
                        // handler requests pages 1 and 2, and each request posts its own begin and
                        // end.
                        if (body->isLastPage() == false) {
                            ++nextPage;
                            refreshDevices(nextPage);
                        }
                    });
}

}  // namespace vitrine
