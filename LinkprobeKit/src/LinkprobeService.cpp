/*
 * Sends a test result as a network request and turns the reply into a success or failure for the
 * caller. A failure is also logged with the request, the response and the document that was sent.
 */
#include "LinkprobeKit/LinkprobeService.hpp"

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "LinkprobeKit/ServiceRequests.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace linkprobekit {

LinkprobeService& LinkprobeService::shared() {
    // Made on first use and never deleted, so code that still runs while the process exits can
    // reach it.
    static LinkprobeService* instance = new LinkprobeService();
    return *instance;
}

void LinkprobeService::submitTestResult(const std::shared_ptr<NetworkTestResult>& result,
                                        std::function<void(Result<bool>)> completionHandler) {
    // The result is dereferenced at once, so it must not be null.
    SubmitResultsRequest request(*result);
    // What the log shows of the result: its document as sent (no token).
    std::string resultDescription = request.body.jsonString(false);
    fetchwell::send(request, orbis::DispatchQueue::main(),
                    [request, resultDescription,
                     completionHandler = std::move(completionHandler)](fetchwell::DataResponse response) {
                        bedrock::ErrorRef error = response.result.error();
                        // Success rests on the response carrying no error; its content is not
                        // looked at here. Both paths call the handler once, on failure after the
                        // log entry is written.
                        if (!error) {
                            completionHandler(Result<bool>::success(true));
                            return;
                        }
                        bedrock::Dictionary info;
                        info.set("request", fetchwell::debugDescription(request));
                        info.set("response", response.debugDescription());
                        info.set("results", resultDescription);
                        logger().error("Submit test result failed. " + error.message(), std::move(info));
                        completionHandler(Result<bool>::failure(error));
                    });
}

}  // namespace linkprobekit
