/*
 * Downloads one URL several times in a row and gathers the outcome of each download. start() moves
 * onto queue_, startNewTrial launches a download, and its completion reaches trialCompleted, which
 * records the outcome, reports progress and calls startNewTrial again until the count is reached
 * and finishUpTestIng delivers the results. currentTrialNum_ is the index of the running trial and
 * rises only when a download ends. The test must be owned by a shared_ptr before it is started or
 * cancelled, because both call shared_from_this.
 */
#include "LinkprobeKit/SpeedTest.hpp"

#include "Orbis/URL.hpp"

namespace linkprobekit {

std::shared_ptr<SpeedTest> SpeedTest::make(const std::string& url, std::int64_t trials, double timeout,
                                           CompletionHandler completionHandler) {
    auto parsed = orbis::URL::parse(url);
    // The parse is only a check that the URL has a host; the test keeps the text as it was given.
    if (!parsed || !parsed->host() || parsed->host()->empty()) return nullptr;
    return std::make_shared<SpeedTest>(url, trials, timeout, std::move(completionHandler));
}

std::shared_ptr<SpeedTest> SpeedTest::make(const SpeedTestOptions& options, CompletionHandler completionHandler) {
    return make(options.url, options.trials, options.timeout, std::move(completionHandler));
}

SpeedTest::SpeedTest(std::string url, std::int64_t trials, double timeout, CompletionHandler completionHandler)
    : numTrials_(trials),
      url_(std::move(url)),
      timeout_(timeout),
      completionHandler_(std::move(completionHandler)),
      queue_("com.kelda.vzr.linkprobekit.speedtest") {}

SpeedTest::~SpeedTest() {
    for (const auto& trial : trials_)
        if (trial->task) trial->task->cancel();
}

std::shared_ptr<NetworkTestDelegate> SpeedTest::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void SpeedTest::setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::int64_t SpeedTest::currentTrialNum() const {
    std::lock_guard lock(mutex_);
    return currentTrialNum_;
}

std::vector<std::shared_ptr<SpeedTest::Trial>> SpeedTest::trials() const {
    std::lock_guard lock(mutex_);
    return trials_;
}

void SpeedTest::start() {
    start(nullptr);
}

void SpeedTest::start(CompletionHandler completionHandler) {
    auto self = std::static_pointer_cast<SpeedTest>(shared_from_this());
    queue_.async([self, handler = std::move(completionHandler)]() mutable {
        // A handler given at creation is replaced, as the start's own is the one wanted.
        self->completionHandler_ = std::move(handler);
        self->startNewTrial();
    });
}

void SpeedTest::cancel() {
    shouldStopTesting_ = true;
    auto self = std::static_pointer_cast<SpeedTest>(shared_from_this());
    queue_.async([self] {
        std::lock_guard lock(self->mutex_);
        // While a download runs, its trial is the last in the list, at currentTrialNum_. Between
        // trials the index equals the size, so there is nothing to cancel.
        if (self->currentTrialNum_ < static_cast<std::int64_t>(self->trials_.size())) {
            auto& trial = self->trials_[static_cast<std::size_t>(self->currentTrialNum_)];
            if (trial->task) trial->task->cancel();
        }
    });
}

void SpeedTest::startNewTrial() {
    // Once the stop flag is set this returns before the finishing step, so a run stopped here
    // delivers no results.
    if (shouldStopTesting_ || finished_) return;
    std::unique_lock lock(mutex_);
    // With a trial count of zero or less this holds on the first call, and the test finishes with
    // an empty result list.
    if (currentTrialNum_ >= numTrials_) {
        // finishUpTestIng takes mutex_ again through trials() and delegate(), so it is released
        // first.
        lock.unlock();
        return finishUpTestIng();
    }
    auto trial = std::make_shared<Trial>();
    trials_.push_back(trial);
    lock.unlock();

    SampleDownload::Configuration configuration;
    configuration.resourceTimeout = timeout_;
    // These values ask the edge cache to add the X-Cache header that trialCompleted reads.
    configuration.additionalHeaders = {{"Pragma", "akamai-x-cache-on, akamai-x-cache-remote-on"}};
    // The test owns the trial and the trial owns the task, so a strong reference in the task's
    // completion would close a cycle.
    std::weak_ptr<SpeedTest> weak = std::static_pointer_cast<SpeedTest>(shared_from_this());
    trial->task = SampleDownload::make(
        url_, configuration, queue_, nullptr, [trial](const TaskMetrics& metrics) { trial->metrics = metrics; },
        [weak](const std::optional<DownloadResponse>& response, const std::optional<orbis::URLError>& error) {
            if (auto self = weak.lock()) self->trialCompleted(response, error);
        });
    trial->task->resume();
}

void SpeedTest::trialCompleted(const std::optional<DownloadResponse>& response,
                               const std::optional<orbis::URLError>& error) {
    std::shared_ptr<Trial> trial;
    double progress = 0;
    {
        std::lock_guard lock(mutex_);
        if (currentTrialNum_ >= static_cast<std::int64_t>(trials_.size())) return;
        trial = trials_[static_cast<std::size_t>(currentTrialNum_)];
        if (response) {
            // Only a value that begins with TCP_HIT counts: TCP_MEM_HIT gives false, and a missing
            // header leaves the field as it was.
            if (auto cache = response->value("X-Cache")) trial->wasCacheHit = cache->rfind("TCP_HIT", 0) == 0;
        }
        // A failed download, or an error page, is no successful trial.
        if (error || (response && response->statusCode >= 400)) trial->successful = false;
        ++currentTrialNum_;
        // Computed after the increment, so the second of four trials reports 0.5 and the last one
        // 1.0.
        progress = numTrials_ > 0 ? static_cast<double>(currentTrialNum_) / static_cast<double>(numTrials_) : 1.0;
    }
    if (auto delegate = this->delegate()) delegate->testUpdated(*this, progress);
    startNewTrial();
}

void SpeedTest::finishUpTestIng() {
    if (finished_) return;
    finished_ = true;
    Results results;
    for (const auto& trial : trials()) {
        // Results keep the order of the trials; a failed one carries an error in place of its
        // trial.
        if (trial->successful)
            results.push_back({trial, {}});
        else
            results.push_back({nullptr, bedrock::ErrorRef(SpeedTestError(SpeedTestErrorCase::generic))});
    }
    if (auto delegate = this->delegate()) delegate->testFinished(*this, results);
    // The member is emptied before the call, so the handler and whatever it captured are released
    // once it has run.
    auto completion = std::move(completionHandler_);
    completionHandler_ = nullptr;
    if (completion) completion(*this, results);
}

}  // namespace linkprobekit
