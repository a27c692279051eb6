#pragma once
// Delivery of URLs that other applications open in this one. The transport
// (the platform's launcher, or a test double standing in for it) calls open()
// with the URL and the options it knows for certain, above all which
// application sent it; nothing in the URL itself says who sent it.
//
// The application installs its own handler; a library may put an
// interceptor in front of it. Interceptors see each URL first, newest first,
// and either answer it themselves or pass it on with `next`, which reaches
// the following interceptor and finally the application's handler.
//
// URLs are delivered on the caller's thread (the platform uses the main
// thread). Installing and removing handlers is safe from any thread; a
// delivery already under way keeps the handlers it started with.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/URL.hpp"

namespace orbis::apps {

struct OpenURLOptions {
    // The bundle identifier of the application that opened the URL, as the
    // transport knows it; none when it does not tell.
    std::optional<std::string> sourceApplication;

    friend bool operator==(const OpenURLOptions&, const OpenURLOptions&) = default;
};

class OpenURLRouter {
public:
    using Handler = std::function<bool(const URL& url, const OpenURLOptions& options)>;
    using Interceptor = std::function<bool(const URL& url, const OpenURLOptions& options, const Handler& next)>;
    using InterceptorID = std::uint64_t;

    static OpenURLRouter& shared();

    // The application's own handler; without one a URL that reaches it is
    // refused (false).
    void setApplicationHandler(Handler handler);
    InterceptorID addInterceptor(Interceptor interceptor);
    void removeInterceptor(InterceptorID id);

    // The transport: `options.sourceApplication` opened `url` in this
    // application. Answers whether the URL was handled.
    bool open(const URL& url, const OpenURLOptions& options) const;

    OpenURLRouter() = default;
    OpenURLRouter(const OpenURLRouter&) = delete;
    OpenURLRouter& operator=(const OpenURLRouter&) = delete;

private:
    struct Entry {
        InterceptorID id = 0;
        Interceptor interceptor;
    };

    mutable std::mutex mutex_;
    Handler applicationHandler_;
    std::vector<Entry> interceptors_;
    InterceptorID nextID_ = 1;
};

}  // namespace orbis::apps
