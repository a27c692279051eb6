#pragma once
// Downloads one URL a given number of times, one trial after another, and
// hands back each trial's outcome with its timing metrics. It computes no
// speed. Nothing in the check creates it; it is kept for direct use.
//
// Trials and reports run on the test's own serial queue. The end is reported
// once: to the delegate's testFinished() and then to the handler given to
// start(handler); start() without a handler reports to the delegate only.
// A trial whose download failed or whose answer is an HTTP error is
// unsuccessful.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Bedrock/EnumError.hpp"
#include "Bedrock/ErrorRef.hpp"
#include "LinkprobeKit/NetworkTestable.hpp"
#include "LinkprobeKit/SampleDownload.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace linkprobekit {

class SpeedTest : public NetworkTestable {
public:
    enum class SpeedTestErrorCase { generic };
    class SpeedTestError final : public bedrock::EnumError<SpeedTestErrorCase> {
    public:
        using EnumError::EnumError;
        std::string message() const override { return "generic"; }
    };

    class Trial {
    public:
        bool successful = true;
        bool wasCacheHit = false;
        std::shared_ptr<SampleDownload> task;
        std::optional<TaskMetrics> metrics;
    };

    // success with the trial, or error(SpeedTestError::generic).
    struct SpeedTestResult {
        std::shared_ptr<Trial> trial;  // null for an error
        bedrock::ErrorRef error;
        bool isSuccess() const { return trial != nullptr; }
    };
    using Results = std::vector<SpeedTestResult>;

    // None when `url` is not a valid URL.
    static std::shared_ptr<SpeedTest> make(const std::string& url, std::int64_t trials = 10, double timeout = 60.0,
                                           CompletionHandler completionHandler = nullptr);
    static std::shared_ptr<SpeedTest> make(const SpeedTestOptions& options,
                                           CompletionHandler completionHandler = nullptr);
    ~SpeedTest() override;

    bool running() const override { return false; }
    bool completed() const override { return false; }
    double timeout() const override { return timeout_; }
    std::shared_ptr<NetworkTestDelegate> delegate() const override;
    void setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) override;
    void start() override;
    void start(CompletionHandler completionHandler) override;
    void cancel() override;

    std::int64_t numTrials() const { return numTrials_; }
    const std::string& url() const { return url_; }
    std::int64_t currentTrialNum() const;
    std::vector<std::shared_ptr<Trial>> trials() const;

    SpeedTest(std::string url, std::int64_t trials, double timeout, CompletionHandler completionHandler);

private:
    void startNewTrial();
    void trialCompleted(const std::optional<DownloadResponse>& response, const std::optional<orbis::URLError>& error);
    void finishUpTestIng();

    const std::int64_t numTrials_;
    const std::string url_;
    const double timeout_;
    mutable std::mutex mutex_;
    std::shared_ptr<NetworkTestDelegate> delegate_;
    std::int64_t currentTrialNum_ = 0;
    std::atomic<bool> shouldStopTesting_{false};
    std::vector<std::shared_ptr<Trial>> trials_;
    CompletionHandler completionHandler_;
    bool finished_ = false;
    orbis::DispatchQueue queue_;
};

}  // namespace linkprobekit
