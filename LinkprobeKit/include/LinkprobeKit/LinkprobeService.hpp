#pragma once
// Sends one stored result to the device-management service (no token) and
// reports success(true) or failure(error) once, on the main queue. A failure
// is logged with the request (its curl command: signed headers, never the
// signing key), the response and the result.

#include <functional>
#include <memory>

#include "Bedrock/Result.hpp"

namespace linkprobekit {

class NetworkTestResult;

class LinkprobeService {
public:
    template <class T>
    using Result = bedrock::Result<T>;

    static LinkprobeService& shared();

    void submitTestResult(const std::shared_ptr<NetworkTestResult>& result,
                          std::function<void(Result<bool>)> completionHandler);

    LinkprobeService(const LinkprobeService&) = delete;
    LinkprobeService& operator=(const LinkprobeService&) = delete;

private:
    LinkprobeService() = default;
};

}  // namespace linkprobekit
