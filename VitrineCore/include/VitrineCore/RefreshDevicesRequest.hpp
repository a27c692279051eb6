#pragma once
// The enrolled demonstration devices of the store a device belongs to, one
// page at a time: a signed JSON GET of the device-management service.
//
//   RefreshDevicesRequest request("C02X1234", "R001", 0, 50);
//   // GET <base>/views/vitrineservice/api/v1/device/C02X1234/store/R001?page=0&size=50
//
// The serial number and the store identifier each stand as one path
// segment: every character but letters, digits and "-._~" is
// percent-encoded, so "/", "?", "#" or "%" in them cannot change the
// resource. An identifier that is empty, "." or ".." names no resource: the
// request then has no URL and fails with HTTPRequestError::malformedURL
// instead of going out.
//
// Base URL, time-out and signing come from the service defaults
// (kerrow::DemoRequestable, kerrow::HalberdAuthenticatable); the answer is
// a RefreshDevicesResponse page. While fetchwell::Fetchwell::isMocked is on,
// a send answers at once with status 200 and testResponseData(), the canned
// page "RefreshDevicesResponse.json" of the library's bundle.
//
//   fetchwell::send(request, [](fetchwell::JSONResponse<RefreshDevicesResponse> response) { ... });

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Fetchwell/HTTPRequestable.hpp"
#include "Kerrow/DemoRequestable.hpp"
#include "Kerrow/HalberdAuthenticatable.hpp"
#include "VitrineCore/EnrolledDeviceInfo.hpp"
#include "VitrineCore/PaginatedRequestable.hpp"
#include "VitrineCore/PaginatedResponse.hpp"

namespace vitrinecore {

class RefreshDevicesResponse : public PaginatedResponse<std::vector<EnrolledDeviceInfo>, RefreshDevicesResponse> {
public:
    static constexpr std::string_view typeName = "RefreshDevicesResponse";
};

class RefreshDevicesRequest : public fetchwell::JSONGetRequestable<RefreshDevicesResponse>,
                              public PaginatedRequestable<RefreshDevicesRequest>,
                              public kerrow::DemoRequestable<RefreshDevicesRequest>,
                              public kerrow::HalberdAuthenticatable,
                              public fetchwell::HTTPTestMockable {
public:
    RefreshDevicesRequest(std::string serialNumber, std::string storeID, std::int64_t pageIndex, std::int64_t pageSize);

    std::int64_t pageIndex = 0;
    std::int64_t pageSize = 0;

    const std::string& serialNumber() const { return serialNumber_; }
    const std::string& storeID() const { return storeID_; }

    // "/views/vitrineservice/api/v1/device/<serial number>/store/<store>",
    // each identifier percent-encoded as one segment.
    std::string path() const;
    // The base URL's path, path() and the query "page", "size"; the empty
    // URL when an identifier names no resource.
    orbis::URL url() const;
    // The canned page, read at each call; nothing when the file is missing
    // or unreadable.
    std::optional<bedrock::Data> testResponseData() const;

private:
    std::string serialNumber_;
    std::string storeID_;
};

}  // namespace vitrinecore
