#pragma once
// Download throughput against the speed-test host's sample files: starting
// with the 1 MB file, each trial either picks a larger file (it lasted less
// than minimumDownloadTime), fetches the same file again (not served from
// the delivery network's cache), or ends the test with its speed.
//
// Trials, time-outs and every report run on the test's own serial queue; the
// completion is called exactly once. Fault guards beyond the trial rules: an
// HTTP error status fails the test, and the whole run is bounded by the
// test's timeout and by maximumTrials (both end it with TimedOut).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bedrock/EnumError.hpp"
#include "Bedrock/ErrorRef.hpp"
#include "LinkprobeKit/NetworkTestable.hpp"
#include "LinkprobeKit/SampleDownload.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace orbis {
class QueueTimer;
}

namespace linkprobekit {

class OptimizingSpeedTest : public NetworkTestable {
public:
    enum class OptimizingSpeedTestErrorCase { TestCanceled, Unknown, NoMetrics, InvalidURL, TimedOut };
    class OptimizingSpeedTestError final : public bedrock::EnumError<OptimizingSpeedTestErrorCase> {
    public:
        using EnumError::EnumError;
        std::string message() const override;
    };

    class Trial {
    public:
        bool success = true;
        bool wasCacheHit = false;
        double downloadSize = 0.0;  // MB
        std::optional<std::string> url;
        std::optional<std::string> pod;
        std::shared_ptr<SampleDownload> task;
        std::optional<TaskMetrics> metrics;
        // Mbit/s of the first transaction with both response times; none
        // without one, or when its duration is not positive.
        std::optional<double> downloadSpeed() const;
    };

    struct TestResult : SavableNetworkTestResult {
        bedrock::ErrorRef error;
        std::shared_ptr<Trial> trial;
        std::optional<double> totalMegabytesDownloaded;

        static TestResult failure(bedrock::ErrorRef error) {
            TestResult result;
            result.error = std::move(error);
            return result;
        }
        static TestResult success(std::shared_ptr<Trial> trial, double totalMegabytesDownloaded) {
            TestResult result;
            result.trial = std::move(trial);
            result.totalMegabytesDownloaded = totalMegabytesDownloaded;
            return result;
        }
        // Writes a throughput record and saves, for a success only.
        void saveResult(NetworkTestResult& sourceResult) const override;
    };

    // (size in MB, path after the base URL), smallest first.
    static const std::vector<std::pair<double, std::string>>& samplePaths();
    static constexpr double defaultMinimumDownloadTime = 10.0;
    static constexpr int maximumTrials = 64;

    // The base URL ("https://host/test") comes from the configuration unless given.
    static std::shared_ptr<OptimizingSpeedTest> make(const OptimizingSpeedTestOptions& options);
    static std::shared_ptr<OptimizingSpeedTest> make(const OptimizingSpeedTestOptions& options,
                                                     std::string sampleDownloadBaseURL,
                                                     double minimumDownloadTime = defaultMinimumDownloadTime);
    ~OptimizingSpeedTest() override;

    bool running() const override { return false; }
    bool completed() const override { return false; }
    double timeout() const override { return timeout_; }
    std::shared_ptr<NetworkTestDelegate> delegate() const override;
    void setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) override;
    using NetworkTestable::start;
    void start(CompletionHandler completionHandler) override;
    void cancel() override;

    const std::vector<std::pair<double, std::string>>& sampleDownloadURLs() const { return sampleDownloadURLs_; }
    int trialAttemptsCount() const;
    double totalMegabytesDownloaded() const;
    const orbis::DispatchQueue& queue() const { return queue_; }

    // The pod after the last " from " (any case) of an X-Cache value.
    static std::optional<std::string> podFromHeader(const std::string& header);
    // The row of the first sample strictly larger than the size that lasts
    // minimumDownloadTime at `speed` Mbit/s; none past the largest.
    static std::optional<std::size_t> largerSampleIndex(double speed, double minimumDownloadTime);

    OptimizingSpeedTest(double timeout, std::string sampleDownloadBaseURL, double minimumDownloadTime);

private:
    void startInitialDownload();
    void startDownload(const std::string& url, double size);
    void downloadCompleted(const std::optional<DownloadResponse>& response,
                           const std::optional<orbis::URLError>& error);
    void downloadFinished();
    void selectLargerDownload(double speed);
    void finish(TestResult result);
    void finishWithError(OptimizingSpeedTestErrorCase error);

    std::vector<std::pair<double, std::string>> sampleDownloadURLs_;  // (MB, full URL text)
    const double minimumDownloadTime_;
    const double timeout_;
    mutable std::mutex mutex_;
    std::shared_ptr<NetworkTestDelegate> delegate_;
    std::atomic<bool> shouldStopRunning_{false};
    CompletionHandler completionHandler_;
    std::shared_ptr<Trial> currentTrial_;
    int trialAttemptsCount_ = 0;
    double totalMegabytesDownloaded_ = 0.0;
    bool started_ = false;
    bool finished_ = false;
    std::unique_ptr<orbis::QueueTimer> overallTimer_;
    orbis::DispatchQueue queue_;
};

}  // namespace linkprobekit
