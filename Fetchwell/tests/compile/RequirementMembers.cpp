// Requests that declare a requirement of their own. As is, they build; each
// MISDECLARED case declares one so that it cannot be used, and the build
// must stop instead of taking the default.

#include "Fetchwell/HTTPRequestableAdditions.hpp"

namespace {

struct CannedReport : fetchwell::DataGetRequestable, fetchwell::HTTPMockable {
    static constexpr const char* url = "https://service.example/report";
    static fetchwell::Headers sharedHeaders() { return {}; }
#if MISDECLARED == 1
    fetchwell::HTTPStatus mockStatus() {
        return fetchwell::HTTPStatus::notFound;
    }  // not const
#else
    fetchwell::HTTPStatus mockStatus() const {
        return fetchwell::HTTPStatus::notFound;
    }
#endif
#if MISDECLARED == 2
    bool isAcceptable(int code) const {
        return code == 404;
    }  // takes no status
#else
    bool isAcceptable(fetchwell::HTTPStatus status) const {
        return status == fetchwell::HTTPStatus::notFound;
    }
#endif
};

struct PolledReport : fetchwell::DataGetRequestable, fetchwell::HTTPPolling {
    static constexpr const char* url = "https://service.example/report";
    static fetchwell::Headers sharedHeaders() { return {}; }
    static std::optional<PolledReport> init() { return PolledReport{}; }
#if MISDECLARED == 3
    double pollingRate = 10;  // not static: the type is polled, not a value
#else
    static constexpr double pollingRate = 10;
#endif
};

}  // namespace

bool cannedReportAnswers() {
    CannedReport report;
    return fetchwell::mockStatus(report) == fetchwell::HTTPStatus::notFound &&
           fetchwell::isAcceptable(report, fetchwell::mockStatus(report));
}

double polledReportRate() {
    return fetchwell::pollingRate<PolledReport>();
}
