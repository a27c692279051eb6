#pragma once
// The first-launch URL exchange: asks the catalog app, by URL rather than
// through its extension, how it takes over the screen.
//
// firstLaunch() opens "folian://?jwt=<token of the request>"; the catalog app
// answers by opening "vitrine://?jwt=<token of the response>" in this
// application. The exchange catches that answer itself, with an interceptor
// in front of the application's own open-URL handler (installed once per
// process, on the first exchange): a URL whose first query item is "jwt" and
// whose sender, as the transport reports it, is the catalog app is handed to
// every waiting exchange; every other URL goes on to the application's
// handler. An exchange without an answer after 30 seconds times out.
//
// Main thread only: the exchange, its timer (on Clock::current()), the open
// completion and URL delivery all run there. The table of waiting exchanges
// lives behind the serial queue "com.kelda.vzr.openurl.queue".

#include <functional>

#include "Bedrock/ErrorRef.hpp"
#include "FolianKit/FirstLaunchRequest.hpp"
#include "FolianKit/FirstLaunchResponse.hpp"
#include "FolianKit/Folian.hpp"
#include "FolianKit/FolianKitError.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace foliankit {

class Folian::OpenURL {
public:
    // The catalog app's bundle identifier, as the transport names the sender
    // of its answers (compared ignoring case).
    static constexpr const char* kCatalogAppIdentifier = "com.kelda.vzr.folian";
    static constexpr orbis::Seconds kTimeout{30.0};

    // The outcome of one exchange: a Result whose failure is always one of
    // the bridge's errors.
    class LaunchResult : private Result<FirstLaunchResponse> {
    public:
        static LaunchResult success(FirstLaunchResponse response) {
            return LaunchResult(Result::success(std::move(response)));
        }
        static LaunchResult failure(const FolianKitError& error) {
            return LaunchResult(Result::failure(error.errorRef()));
        }

        using Result::isFailure;
        using Result::isSuccess;
        const FirstLaunchResponse* response() const { return body(); }
        // The failure, as the bridge's error (nullptr on success).
        const FolianKitError* error() const { return errorRef().as<FolianKitError>(); }
        bedrock::ErrorRef errorRef() const { return Result::error(); }
        // The general result underneath.
        const Result<FirstLaunchResponse>& result() const { return *this; }

    private:
        explicit LaunchResult(Result<FirstLaunchResponse> result) : Result(std::move(result)) {}
    };

    using Completion = std::function<void(const LaunchResult& result)>;

    // Throws Folian::Error(notInstalled) when the catalog app cannot be opened.
    OpenURL();

    // Runs one exchange; the completion receives exactly one result:
    // canOpenReturnedFalse at once when the catalog app cannot be opened;
    // requestEncodingFailure when the request cannot be signed;
    // Folian::Error(failedToOpen) when the platform does not open the URL;
    // firstLaunchTimeout after 30 seconds without an answer;
    // responseDecodingFailure when the answer's token does not verify or
    // decode; else the response.
    void firstLaunch(const FirstLaunchRequest& request, Completion completion) const;
};

}  // namespace foliankit
