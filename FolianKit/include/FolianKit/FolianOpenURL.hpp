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
#include <variant>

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

    // The outcome of one exchange.
    class LaunchResult {
    public:
        static LaunchResult success(FirstLaunchResponse response) { return LaunchResult(std::move(response)); }
        static LaunchResult failure(const FolianKitError& error) { return LaunchResult(error.errorRef()); }

        bool isSuccess() const { return std::holds_alternative<FirstLaunchResponse>(value_); }
        const FirstLaunchResponse* response() const { return std::get_if<FirstLaunchResponse>(&value_); }
        // The failure, as the bridge's error (nullptr on success).
        const FolianKitError* error() const {
            auto* error = std::get_if<bedrock::ErrorRef>(&value_);
            return error ? error->as<FolianKitError>() : nullptr;
        }
        bedrock::ErrorRef errorRef() const {
            auto* error = std::get_if<bedrock::ErrorRef>(&value_);
            return error ? *error : bedrock::ErrorRef();
        }

    private:
        explicit LaunchResult(FirstLaunchResponse response) : value_(std::move(response)) {}
        explicit LaunchResult(bedrock::ErrorRef error) : value_(std::move(error)) {}

        std::variant<FirstLaunchResponse, bedrock::ErrorRef> value_;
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
