#pragma once
// One HTTP(S) download whose body is counted and discarded, with the timing
// facts the speed tests read. It runs on a thread of its own (libcurl) and
// reports progress and its end on the callback queue it is given; the end is
// reported exactly once, also after cancel().
//
// TLS peers are always verified. Redirects are followed to http and https
// only. Nothing is cached or kept: every download opens a fresh connection.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/URLError.hpp"

namespace linkprobekit {

// Times in seconds from the start of the task.
struct TransactionMetrics {
    std::optional<double> requestStartDate;
    std::optional<double> responseStartDate;  // first byte of the response
    std::optional<double> responseEndDate;    // last byte of the response
    std::int64_t expectedContentLength = -1;  // -1: not announced
    std::int64_t countOfResponseBodyBytesReceived = 0;
    int statusCode = 0;
};

struct TaskMetrics {
    std::vector<TransactionMetrics> transactionMetrics;
};

struct DownloadResponse {
    int statusCode = 0;
    std::vector<std::pair<std::string, std::string>> headerFields;  // as received, in order
    std::int64_t expectedContentLength = -1;

    // The last field of that name, any letter case.
    std::optional<std::string> value(const std::string& forHTTPHeaderField) const;
};

class SampleDownload : public std::enable_shared_from_this<SampleDownload> {
public:
    using ProgressHandler = std::function<void(std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite)>;
    // Metrics arrive before the completion, when a response arrived.
    using MetricsHandler = std::function<void(const TaskMetrics& metrics)>;
    using Completion = std::function<void(const std::optional<DownloadResponse>& response,
                                          const std::optional<orbis::URLError>& error)>;

    struct Configuration {
        double resourceTimeout = 60.0;  // the whole download, seconds
        std::vector<std::pair<std::string, std::string>> additionalHeaders;
    };

    static std::shared_ptr<SampleDownload> make(std::string url, Configuration configuration,
                                                orbis::DispatchQueue callbackQueue, ProgressHandler progress,
                                                MetricsHandler metrics, Completion completion);

    // Starts the transfer; does nothing the second time.
    void resume();
    // Ends the transfer with URLError::cancelled (the completion still runs once).
    void cancel();

    const std::string& url() const { return url_; }
    SampleDownload(std::string url, Configuration configuration, orbis::DispatchQueue callbackQueue,
                   ProgressHandler progress, MetricsHandler metrics, Completion completion);

private:
    void perform();
    // Hands the end to the callback queue.
    void deliver(std::optional<DownloadResponse> response, std::optional<TaskMetrics> metrics,
                 std::optional<orbis::URLError> error, std::int64_t written, std::int64_t expected);

    const std::string url_;
    const Configuration configuration_;
    orbis::DispatchQueue queue_;
    ProgressHandler progress_;
    MetricsHandler metrics_;
    Completion completion_;
    std::atomic<bool> started_{false};
    std::atomic<bool> cancelled_{false};
};

}  // namespace linkprobekit
