/*
 * Downloads one URL with libcurl on a thread of its own, counts the body bytes without keeping
 * them, and reports progress, timings and the outcome on the caller's queue. `resume` starts the
 * thread, and `perform` sets up the transfer and blocks in it while the libcurl callbacks fill a
 * shared `TransferState`. `cancel` only raises a flag that the progress callback polls. Each run
 * ends in `deliver`, which posts the last callbacks and then releases the handlers. The queue must
 * run its blocks one at a time and in order, because progress blocks rely on running before that
 * release.
 */
#include "LinkprobeKit/SampleDownload.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <chrono>
#include <thread>

#include "Orbis/CurlLibrary.hpp"

namespace linkprobekit {

namespace {

// Lives on the stack of `perform`. The raw pointers to it stay valid because libcurl calls back
// only during the blocking transfer.
struct TransferState {
    SampleDownload* download = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    DownloadResponse response;
    std::int64_t bodyBytes = 0;
    std::chrono::steady_clock::time_point lastProgress{};
    std::function<void(std::int64_t, std::int64_t)> reportProgress;
};

// Must return the full size: libcurl takes any other number as a write error and aborts.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<TransferState*>(user)->bodyBytes += static_cast<std::int64_t>(size * count);
    return size * count;
}

// Receives one header line per call, not null-terminated, hence the explicit length.
// "Content-Type: text/plain" is split at its first colon into the name and "text/plain". The blank
// line that ends the headers has no colon and is skipped.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<TransferState*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        state.response.headerFields.clear();  // a new response (after a redirect or an interim answer)
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) return size * count;
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? std::string() : value.substr(first);
    state.response.headerFields.emplace_back(line.substr(0, colon), value);
    return size * count;
}

// A nonzero return aborts the transfer with `CURLE_ABORTED_BY_CALLBACK`. libcurl also calls this
// while no data arrives, so a stalled download can still be cancelled.
int transferProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto& state = *static_cast<TransferState*>(user);
    if (state.cancelled->load()) return 1;
    const auto time = std::chrono::steady_clock::now();
    // Progress at most every 50 ms, so a fast link does not flood the queue.
    if (now > 0 && time - state.lastProgress >= std::chrono::milliseconds(50)) {
        state.lastProgress = time;
        // libcurl gives a total of 0 while the size is unknown; handlers see -1 instead.
        state.reportProgress(now, total > 0 ? total : -1);
    }
    return 0;
}

// Codes for a connection that broke midway share one result, and codes not listed become
// `unknown`.
orbis::URLError::Code errorCode(CURLcode code) {
    using E = orbis::URLError;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return E::timedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            return E::cancelled;
        case CURLE_URL_MALFORMAT:
            return E::badURL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return E::unsupportedURL;
        case CURLE_COULDNT_RESOLVE_HOST:
            return E::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return E::cannotConnectToHost;
        case CURLE_TOO_MANY_REDIRECTS:
            return E::httpTooManyRedirects;
        case CURLE_PEER_FAILED_VERIFICATION:
            return E::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
            return E::secureConnectionFailed;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return E::networkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
            return E::badServerResponse;
        default:
            return E::unknown;
    }
}

// libcurl counts these times in microseconds from the start of the transfer, so 250000 gives 0.25.
// Zero means the phase was not reached and becomes nullopt.
std::optional<double> seconds(const orbis::CurlLibrary& libcurl, CURL* curl, CURLINFO info) {
    curl_off_t microseconds = 0;
    if (libcurl.easy_getinfo(curl, info, &microseconds) != CURLE_OK || microseconds <= 0) return std::nullopt;
    return static_cast<double>(microseconds) / 1e6;
}

}  // namespace

// Ignores case, as HTTP header names require. If a header is repeated, the last value wins.
std::optional<std::string> DownloadResponse::value(const std::string& forHTTPHeaderField) const {
    std::optional<std::string> found;
    for (const auto& [name, value] : headerFields)
        if (::strcasecmp(name.c_str(), forHTTPHeaderField.c_str()) == 0) found = value;
    return found;
}

std::shared_ptr<SampleDownload> SampleDownload::make(std::string url, Configuration configuration,
                                                     orbis::DispatchQueue callbackQueue, ProgressHandler progress,
                                                     MetricsHandler metrics, Completion completion) {
    return std::make_shared<SampleDownload>(std::move(url), std::move(configuration), std::move(callbackQueue),
                                            std::move(progress), std::move(metrics), std::move(completion));
}

SampleDownload::SampleDownload(std::string url, Configuration configuration, orbis::DispatchQueue callbackQueue,
                               ProgressHandler progress, MetricsHandler metrics, Completion completion)
    : url_(std::move(url)),
      configuration_(std::move(configuration)),
      queue_(std::move(callbackQueue)),
      progress_(std::move(progress)),
      metrics_(std::move(metrics)),
      completion_(std::move(completion)) {}

// The exchange lets only the first call start a thread. The thread holds its own reference, so the
// download survives the caller letting go of it; this needs an object owned by a `shared_ptr`, as
// `make` returns.
void SampleDownload::resume() {
    if (started_.exchange(true)) return;
    std::thread([self = shared_from_this()] { self->perform(); }).detach();
}

// Does not wait. Completion still follows, with a `cancelled` error unless the transfer had
// already succeeded.
void SampleDownload::cancel() {
    cancelled_ = true;
}

void SampleDownload::perform() {
    auto self = shared_from_this();
    TransferState state;
    state.download = this;
    state.cancelled = &cancelled_;
    // Called on the worker thread, so it only queues the handler call. `progress_` is cleared by a
    // block queued after the transfer, so it is not changed while this reads it.
    state.reportProgress = [this, self](std::int64_t written, std::int64_t expected) {
        if (progress_) queue_.async([self, written, expected] { self->progress_(written, expected); });
    };

    const auto& library = orbis::curlLibrary();
    if (library.isFailure())
        return deliver(std::nullopt, std::nullopt,
                       orbis::URLError(orbis::URLError::unknown, orbis::URL::parse(url_), library.error()), 0, -1);
    const orbis::CurlLibrary& libcurl = *library.body();
    CURL* curl = libcurl.easy_init();
    curl_slist* headers = nullptr;
    // libcurl copies each string, but the list itself must last until the transfer is over.
    for (const auto& [name, value] : configuration_.additionalHeaders)
        headers = libcurl.slist_append(headers, (name + ": " + value).c_str());
    libcurl.easy_setopt(curl, CURLOPT_URL, url_.c_str());
    libcurl.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
    // threads.
    libcurl.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    libcurl.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    libcurl.easy_setopt(curl, CURLOPT_MAXREDIRS, 16L);
    // Limits both the first URL and redirect targets to HTTP and HTTPS; another scheme ends as
    // `unsupportedURL`.
    libcurl.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    libcurl.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    libcurl.easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    libcurl.easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    libcurl.easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
    // Zero would mean no time limit to libcurl, so a zero or negative setting becomes 1 ms.
    const double timeout = configuration_.resourceTimeout > 0 ? configuration_.resourceTimeout : 0.001;
    // 15 seconds become 15000. The cap of 2.0e9 keeps the number within a 32-bit `long`.
    libcurl.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min(timeout * 1000.0, 2.0e9)));
    libcurl.easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
    libcurl.easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    libcurl.easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    libcurl.easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    // Progress callbacks are off by default; without this line neither progress nor cancelling
    // would work.
    libcurl.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    libcurl.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, transferProgress);
    libcurl.easy_setopt(curl, CURLOPT_XFERINFODATA, &state);

    // A cancel that came before this point skips the network entirely.
    const CURLcode code = cancelled_ ? CURLE_ABORTED_BY_CALLBACK : libcurl.easy_perform(curl);

    long status = 0;
    libcurl.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    std::optional<DownloadResponse> response;
    std::optional<TaskMetrics> metrics;
    // The status stays 0 if no response arrived, and then there is neither a response nor metrics.
    // A transfer that breaks off in the body delivers both along with its error. A status such as
    // 404 is not an error here.
    if (status > 0) {
        curl_off_t length = -1;
        libcurl.easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        state.response.statusCode = static_cast<int>(status);
        state.response.expectedContentLength = length >= 0 ? length : -1;
        response = state.response;
        TransactionMetrics transaction;
        transaction.requestStartDate = seconds(libcurl, curl, CURLINFO_PRETRANSFER_TIME_T);
        transaction.responseStartDate = seconds(libcurl, curl, CURLINFO_STARTTRANSFER_TIME_T);
        transaction.responseEndDate = seconds(libcurl, curl, CURLINFO_TOTAL_TIME_T);
        transaction.expectedContentLength = response->expectedContentLength;
        transaction.countOfResponseBodyBytesReceived = state.bodyBytes;
        transaction.statusCode = response->statusCode;
        metrics = TaskMetrics{{transaction}};
    }
    std::optional<orbis::URLError> error;
    if (code != CURLE_OK) {
        // The flag takes precedence, so a cancelled transfer reports `cancelled` whatever code
        // libcurl ended with.
        const auto urlCode = cancelled_ ? orbis::URLError::cancelled : errorCode(code);
        error = orbis::URLError(urlCode, orbis::URL::parse(url_));
    }
    libcurl.slist_free_all(headers);
    libcurl.easy_cleanup(curl);

    deliver(response, metrics, error, state.bodyBytes, response ? response->expectedContentLength : -1);
}

void SampleDownload::deliver(std::optional<DownloadResponse> response, std::optional<TaskMetrics> metrics,
                             std::optional<orbis::URLError> error, std::int64_t written, std::int64_t expected) {
    queue_.async([self = shared_from_this(), response, metrics, error, written, expected] {
        // The 50 ms limit may have swallowed the last step, so a successful download reports its
        // final count once more. With unknown length, 3000000 bytes are reported as 3000000 of
        // 3000000.
        if (!error && written > 0 && self->progress_) self->progress_(written, expected > 0 ? expected : written);
        if (metrics && self->metrics_) self->metrics_(*metrics);
        if (self->completion_) self->completion_(response, error);
        // Drop the handlers: they may hold the test that holds this download.
        self->progress_ = nullptr;
        self->metrics_ = nullptr;
        self->completion_ = nullptr;
    });
}

}  // namespace linkprobekit
