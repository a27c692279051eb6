#pragma once
// The four signed requests to the device-management service and their
// answers. Each states its path, body and canned answer; everything else is
// the service frame: kerrow::DemoRequestable (base URL of the current
// environment, 60 s, signed headers), statuses 200-206, and while
// Fetchwell::isMocked the canned values (GET: 200 and the canned file of the
// library bundle; POST: 201 and no data).
//
//   linkprobekit::ShouldPerformLinkprobeRequest request(serialNumber, storeID);
//   fetchwell::send(request, orbis::DispatchQueue::main(), [](auto response) { ... });
//
// Serial numbers and store identifiers go into the path as single,
// percent-encoded segments; "", "." and ".." are refused before sending
// (InvalidPathSegmentError) and the request is never sent.

#include <cstdint>
#include <optional>
#include <string>

#include "Bedrock/AppError.hpp"
#include "Fetchwell/HTTPRequestable.hpp"
#include "Fetchwell/HTTPStatus.hpp"
#include "Kerrow/DemoRequestable.hpp"
#include "Kerrow/HalberdAuthenticatable.hpp"
#include "Kerrow/JSONCoding.hpp"
#include "LinkprobeKit/NetworkTestResultEncodable.hpp"

namespace linkprobekit {

// {"runTest": bool, "waitTime": seconds?, "token": text?}
struct ShouldPerformLinkprobeResponse : kerrow::JSONCodable<ShouldPerformLinkprobeResponse> {
    static constexpr std::string_view typeName = "ShouldPerformLinkprobeResponse";
    bool runTest = false;
    std::optional<std::int64_t> waitTime;
    std::optional<std::string> token;

    static ShouldPerformLinkprobeResponse decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
};

// {"version": text, "minOS": text}
struct GetVersionResponse : kerrow::JSONCodable<GetVersionResponse> {
    static constexpr std::string_view typeName = "GetVersionResponse";
    std::string version;
    std::string minOS;

    static GetVersionResponse decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
};

// Declared answers of the two POSTs: any JSON reads as one, each writes {}.
struct SubmitResultsResponse : kerrow::JSONCodable<SubmitResultsResponse> {
    static constexpr std::string_view typeName = "SubmitResultsResponse";
    static SubmitResultsResponse decode(bedrock::Decoder&) { return {}; }
    void encode(bedrock::Encoder& encoder) const;
};
struct CancelLinkprobeResults : kerrow::JSONCodable<CancelLinkprobeResults> {
    static constexpr std::string_view typeName = "CancelLinkprobeResults";
    static CancelLinkprobeResults decode(bedrock::Decoder&) { return {}; }
    void encode(bedrock::Encoder& encoder) const;
};

// {"token": text}
struct CancelLinkprobeBody : kerrow::JSONEncodable<CancelLinkprobeBody> {
    std::string token;
    void encode(bedrock::Encoder& encoder) const;
};

// The canned answers in the library bundle, read afresh at every call.
enum class MockResponse { shouldPerformLinkprobe, getVersion };
std::optional<bedrock::Data> data(MockResponse response);

class InvalidPathSegmentError : public bedrock::AppError {
public:
    InvalidPathSegmentError(std::string name) : name_(std::move(name)) {}
    std::string message() const override { return "The " + name_ + " cannot be sent: it is empty, \".\" or \"..\"."; }

private:
    std::string name_;
};

// The text as one path segment ("/" and other reserved characters encoded);
// none for "", "." and "..".
std::optional<std::string> pathSegment(std::string_view text);

// A token for logs: its first four characters and its length.
std::string redactedToken(std::string_view token);

// GET "/views/vitrineservice/api/v1/linkprobe/endorsement/device/<serial>/store/<store>"
class ShouldPerformLinkprobeRequest : public fetchwell::JSONGetRequestable<ShouldPerformLinkprobeResponse>,
                                      public fetchwell::HTTPTestMockable,
                                      public kerrow::DemoRequestable<ShouldPerformLinkprobeRequest>,
                                      public kerrow::HalberdAuthenticatable {
public:
    ShouldPerformLinkprobeRequest(std::string serialNumber, std::string posID)
        : serialNumber(std::move(serialNumber)), posID(std::move(posID)) {}

    std::string serialNumber;
    std::string posID;

    static constexpr const char* pathPrefix = "/views/vitrineservice/api/v1/linkprobe/endorsement/device/";
    // The percent-encoded path (empty when a value is refused).
    std::string path() const;
    // The base URL with that path; the empty URL when a value is refused.
    orbis::URL url() const;
    void validate() const;  // throws InvalidPathSegmentError
    std::optional<bedrock::Data> testResponseData() const { return data(MockResponse::shouldPerformLinkprobe); }
};

// POST "/views/linkprobe/api/v1/message" with the submission document.
class SubmitResultsRequest : public fetchwell::DataPostRequestable,
                             public fetchwell::HTTPTestMockable,
                             public kerrow::DemoRequestable<SubmitResultsRequest>,
                             public kerrow::HalberdAuthenticatable {
public:
    explicit SubmitResultsRequest(NetworkTestResult& networkTestResult, std::optional<std::string> token = std::nullopt)
        : body(networkTestResult, std::move(token)) {}
    explicit SubmitResultsRequest(NetworkTestResultEncodable networkTestResultEncoded)
        : body(std::move(networkTestResultEncoded)) {}

    NetworkTestResultEncodable body;

    static constexpr const char* path = "/views/linkprobe/api/v1/message";
    // The curl command for logs, its token shortened (redactedToken).
    std::string curlCommand() const;
    static constexpr fetchwell::HTTPStatus mockStatus = fetchwell::HTTPStatus::created;
};

// POST "/views/vitrineservice/api/v1/linkprobe/endorsement/abort" with {"token"}.
class CancelLinkprobeRequest : public fetchwell::DataPostRequestable,
                               public fetchwell::HTTPTestMockable,
                               public kerrow::DemoRequestable<CancelLinkprobeRequest>,
                               public kerrow::HalberdAuthenticatable {
public:
    explicit CancelLinkprobeRequest(std::string token) { body.token = std::move(token); }

    CancelLinkprobeBody body;

    static constexpr const char* path = "/views/vitrineservice/api/v1/linkprobe/endorsement/abort";
    // The curl command for logs, its token shortened (redactedToken).
    std::string curlCommand() const;
    static constexpr fetchwell::HTTPStatus mockStatus = fetchwell::HTTPStatus::created;
};

// GET "/views/linkprobe/api/v1/version"
class GetVersionRequest : public fetchwell::JSONGetRequestable<GetVersionResponse>,
                          public fetchwell::HTTPTestMockable,
                          public kerrow::DemoRequestable<GetVersionRequest>,
                          public kerrow::HalberdAuthenticatable {
public:
    static constexpr const char* path = "/views/linkprobe/api/v1/version";
    std::optional<bedrock::Data> testResponseData() const { return data(MockResponse::getVersion); }
};

}  // namespace linkprobekit
