/*
 * Measures download speed by fetching sample files, going to larger ones until a download takes at
 * least the minimum time and comes from a cache. start puts the run on the test's queue,
 * startDownload begins a trial, and downloadCompleted and downloadFinished judge it and repeat it,
 * choose a larger file or end the run. One Trial object is reused for the downloads and handed out
 * with the result. finish is the way out for each ending: it sets finished_, and later callbacks
 * are dropped. The mutex is for values that getters read from other threads.
 */
#include "LinkprobeKit/OptimizingSpeedTest.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "LinkprobeKit/LinkprobeConfiguration.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ResultsStoring.hpp"
#include "LinkprobeKit/TestConstants.hpp"
#include "Orbis/QueueTimer.hpp"
#include "Orbis/URL.hpp"

namespace linkprobekit {

namespace {

// An index into samplePaths, so it has to change if entries are put in front of that one.
constexpr std::size_t kInitialSampleIndex = 2;  // the 1 MB file

// Constant data, not strings: trials on worker threads may read it while the process exits.
constexpr const char* kCacheStatusName = "Pragma";
// Asks the cache servers to describe their cache status, which downloadCompleted reads from the
// X-Cache header. If no such header comes back, a long enough download counts as a cache miss and
// is repeated until the trial limit.
constexpr const char* kCacheStatusValue = "akamai-x-cache-on, akamai-x-cache-remote-on";

// Asks for a host and not just for text that parses: a base URL without one leaves a bare path
// such as "/test_1MB.bin", which is refused before a download is tried.
bool isValidURL(const std::string& text) {
    auto url = orbis::URL::parse(text);
    return url && url->host() && !url->host()->empty();
}

std::string megabytesText(double size) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", size);
    // Keep every digit the size has, with at least one after the point.
    char full[64];
    std::snprintf(full, sizeof full, "%.10g", size);
    std::string value = full;
    if (value.find('.') == std::string::npos && value.find('e') == std::string::npos) value = text;
    return value + "mb";
}

// The first transaction with both response times.
const TransactionMetrics* timedTransaction(const TaskMetrics& metrics) {
    // The pointer leads into the metrics passed in, so it is good only until those are reset or
    // replaced.
    for (const auto& transaction : metrics.transactionMetrics)
        if (transaction.responseStartDate && transaction.responseEndDate) return &transaction;
    return nullptr;
}

std::int64_t transactionBytes(const TransactionMetrics& transaction) {
    // Announced length; a response without one counts the bytes that came.
    return transaction.expectedContentLength >= 0 ? transaction.expectedContentLength
                                                  : transaction.countOfResponseBodyBytesReceived;
}

}  // namespace

std::string OptimizingSpeedTest::OptimizingSpeedTestError::message() const {
    switch (errorCase()) {
        case Case::TestCanceled:
            return "TestCanceled";
        case Case::Unknown:
            return "Unknown";
        case Case::NoMetrics:
            return "NoMetrics";
        case Case::InvalidURL:
            return "InvalidURL";
        case Case::TimedOut:
            return "TimedOut";
    }
    return {};
}

// Megabits per second over the time the response took to arrive, without the wait before it. For
// 1,000,000 bytes in 0.5 seconds that is 8,000,000 bits / 0.5 / 1,000,000 = 16.
std::optional<double> OptimizingSpeedTest::Trial::downloadSpeed() const {
    if (!metrics) return std::nullopt;
    const auto* transaction = timedTransaction(*metrics);
    if (!transaction) return std::nullopt;
    const double duration = *transaction->responseEndDate - *transaction->responseStartDate;
    // Written as a negation so that NaN is turned away too, along with zero and negative times.
    if (!(duration > 0)) return std::nullopt;
    const double speed = static_cast<double>(transactionBytes(*transaction)) * 8.0 / duration / 1000000.0;
    return std::isfinite(speed) ? std::optional(speed) : std::nullopt;
}

void OptimizingSpeedTest::TestResult::saveResult(NetworkTestResult& sourceResult) const {
    // Failed runs leave no record in the store.
    if (error || !trial) return;
    auto store = ResultsStoring::shared();
    if (!store) return;
    store->insertThroughputTest(sourceResult,
                                {trial->url, trial->pod, trial->downloadSpeed(), totalMegabytesDownloaded});
    store->save();
}

// Sizes in megabytes with the path of each file. They must stay in ascending order, because
// largerSampleIndex takes the first one that is big enough.
const std::vector<std::pair<double, std::string>>& OptimizingSpeedTest::samplePaths() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& paths = *new std::vector<std::pair<double, std::string>>{
        {0.25, "/test_256KB.bin"}, {0.5, "/test_512KB.bin"}, {1, "/test_1MB.bin"},     {2, "/test_2MB.bin"},
        {4, "/test_4MB.bin"},      {8, "/test_8MB.bin"},     {16, "/test_16MB.bin"},   {32, "/test_32MB.bin"},
        {64, "/test_64MB.bin"},    {96, "/test_96MB.bin"},   {128, "/test_128MB.bin"}, {256, "/test_256MB.bin"},
        {384, "/test_384MB.bin"},  {512, "/test_512MB.bin"}, {768, "/test_768MB.bin"}, {1024, "/test_1GB.bin"},
    };
    return paths;
}

std::shared_ptr<OptimizingSpeedTest> OptimizingSpeedTest::make(const OptimizingSpeedTestOptions& options) {
    return make(options, LinkprobeConfiguration::current().speedTestBaseURL);
}

std::shared_ptr<OptimizingSpeedTest> OptimizingSpeedTest::make(const OptimizingSpeedTestOptions& options,
                                                               std::string sampleDownloadBaseURL,
                                                               double minimumDownloadTime) {
    return std::make_shared<OptimizingSpeedTest>(options.timeout, std::move(sampleDownloadBaseURL),
                                                 minimumDownloadTime);
}

OptimizingSpeedTest::OptimizingSpeedTest(double timeout, std::string sampleDownloadBaseURL, double minimumDownloadTime)
    : minimumDownloadTime_(minimumDownloadTime), timeout_(timeout), queue_("com.kelda.vzr.linkprobekit.throughput") {
    // Built in the order of samplePaths, since an index found in that table is used on this list.
    for (const auto& [size, path] : samplePaths()) sampleDownloadURLs_.emplace_back(size, sampleDownloadBaseURL + path);
}

// The timer and download callbacks hold weak pointers, so the test can be destroyed during a
// download; the timer and the transfer are stopped here instead of running on for nobody.
OptimizingSpeedTest::~OptimizingSpeedTest() {
    if (overallTimer_) overallTimer_->cancel();
    if (currentTrial_ && currentTrial_->task) currentTrial_->task->cancel();
}

std::shared_ptr<NetworkTestDelegate> OptimizingSpeedTest::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void OptimizingSpeedTest::setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

int OptimizingSpeedTest::trialAttemptsCount() const {
    std::lock_guard lock(mutex_);
    return trialAttemptsCount_;
}

double OptimizingSpeedTest::totalMegabytesDownloaded() const {
    std::lock_guard lock(mutex_);
    return totalMegabytesDownloaded_;
}

void OptimizingSpeedTest::start(CompletionHandler completionHandler) {
    auto self = std::static_pointer_cast<OptimizingSpeedTest>(shared_from_this());
    // The closure holds the test strongly, so it lives at least until the run has been set up on
    // the queue.
    queue_.async([self, handler = std::move(completionHandler)]() mutable {
        // A second start is ignored, and its handler is not called.
        if (self->started_) return;  // a test object runs once
        self->started_ = true;
        self->completionHandler_ = handler ? std::move(handler) : forwardingToDelegate();
        std::weak_ptr<OptimizingSpeedTest> weak = self;
        // Limits the whole run, across its trials. A zero, negative or NaN timeout becomes 0
        // seconds.
        self->overallTimer_ = std::make_unique<orbis::QueueTimer>(
            self->queue_, orbis::Seconds(self->timeout_ > 0 ? self->timeout_ : 0), false, [weak] {
                auto test = weak.lock();
                if (!test || test->finished_) return;
                if (test->currentTrial_ && test->currentTrial_->task) test->currentTrial_->task->cancel();
                // finish marks the run as ended, so the completion of the download cancelled above
                // is ignored when it arrives afterwards.
                test->finishWithError(OptimizingSpeedTestErrorCase::TimedOut);
            });
        self->startInitialDownload();
    });
}

void OptimizingSpeedTest::cancel() {
    // Nothing is reported from here; the end comes through the download. One that stops with an
    // error is reported with that error, while one that still completes well is turned into
    // TestCanceled by downloadFinished.
    shouldStopRunning_ = true;
    auto self = std::static_pointer_cast<OptimizingSpeedTest>(shared_from_this());
    queue_.async([self] {
        if (self->currentTrial_ && self->currentTrial_->task) self->currentTrial_->task->cancel();
    });
}

void OptimizingSpeedTest::startInitialDownload() {
    currentTrial_ = std::make_shared<Trial>();
    const auto& [size, url] = sampleDownloadURLs_[kInitialSampleIndex];
    if (!isValidURL(url)) return finishWithError(OptimizingSpeedTestErrorCase::InvalidURL);
    startDownload(url, size);
}

void OptimizingSpeedTest::startDownload(const std::string& url, double size) {
    if (finished_) return;
    // Cache misses and short downloads both count towards the limit. Reaching it is reported as a
    // time-out, not as an error of its own.
    if (trialAttemptsCount_ >= maximumTrials) return finishWithError(OptimizingSpeedTestErrorCase::TimedOut);
    logger().info("Download from: " + url);
    {
        // The lock is for trialAttemptsCount, which may be called from another thread.
        std::lock_guard lock(mutex_);
        ++trialAttemptsCount_;
    }
    auto& trial = *currentTrial_;
    trial.metrics.reset();
    trial.success = false;
    trial.wasCacheHit = false;
    trial.task.reset();
    // On a repeat after a cache miss, url refers to the string inside trial.url itself. That is
    // why trial.url is not reset with the fields above: the text would be gone before this line.
    trial.url = url;

    SampleDownload::Configuration configuration;
    // The size in megabits is also the number of seconds it takes at 1 megabit per second, so the
    // 1 MB file gets 8 times the tolerance factor.
    configuration.resourceTimeout = size * 8.0 * TestConstants::downloadTimeoutTolerance;
    configuration.additionalHeaders = {{kCacheStatusName, kCacheStatusValue}};

    if (auto delegate = this->delegate()) delegate->testStartedNewTrial(*this, trialAttemptsCount_);

    std::weak_ptr<OptimizingSpeedTest> weak = std::static_pointer_cast<OptimizingSpeedTest>(shared_from_this());
    auto trialRecord = currentTrial_;
    auto task = SampleDownload::make(
        url, configuration, queue_,
        [weak](std::int64_t written, std::int64_t expected) {
            auto self = weak.lock();
            // Without a known total there is no fraction to report, and a total of 0 would mean
            // dividing by zero.
            if (!self || self->finished_ || expected <= 0) return;
            if (auto delegate = self->delegate())
                delegate->testUpdated(*self, static_cast<double>(written) / static_cast<double>(expected));
        },
        [weak, trialRecord](const TaskMetrics& metrics) {
            // The metrics have to arrive before the completion, or downloadFinished ends the run
            // with NoMetrics.
            if (auto self = weak.lock()) self->currentTrial_->metrics = metrics;
        },
        [weak](const std::optional<DownloadResponse>& response, const std::optional<orbis::URLError>& error) {
            if (auto self = weak.lock()) self->downloadCompleted(response, error);
        });
    // Stored before the task is resumed, so that a cancel or the overall timer finds a task to
    // stop once it runs.
    trial.task = task;
    trial.downloadSize = size;
    task->resume();
}

void OptimizingSpeedTest::downloadCompleted(const std::optional<DownloadResponse>& response,
                                            const std::optional<orbis::URLError>& error) {
    if (finished_) return;  // a late end after a time-out or a failure
    auto& trial = *currentTrial_;
    if (error) {
        bedrock::Dictionary info;
        info["taskResponse"] =
            response ? bedrock::Value("HTTP " + std::to_string(response->statusCode)) : bedrock::Value();
        logError(*error, "Throughput Test - Download Failed.", info);
        trial.success = false;
        // The time-out of a single download gets the same error as that of the whole run; other
        // errors are passed on as they came.
        if (error->code() == orbis::URLError::timedOut) return finishWithError(OptimizingSpeedTestErrorCase::TimedOut);
        return finish(TestResult::failure(bedrock::ErrorRef(*error)));
    }
    if (response && response->statusCode >= 400) {
        // An error page is no sample: its speed would be meaningless.
        const orbis::URLError statusError(orbis::URLError::badServerResponse, orbis::URL::parse(trial.url.value_or("")),
                                          "HTTP status " + std::to_string(response->statusCode));
        logError(statusError, "Throughput Test - Download Failed.",
                 bedrock::Dictionary{{"taskResponse", "HTTP " + std::to_string(response->statusCode)}});
        trial.success = false;
        return finish(TestResult::failure(bedrock::ErrorRef(statusError)));
    }
    // Reached with any status below 400, and also without a response as long as there was no
    // error.
    trial.success = true;
    const auto cacheHeader = response ? response->value("X-Cache") : std::nullopt;
    if (cacheHeader) {
        trial.pod = podFromHeader(*cacheHeader);
        logger().info("POD was: " + trial.pod.value_or("No POD"));
        // Only a value that begins with TCP_HIT counts: "TCP_HIT from cache1 (x)" is a hit with
        // the pod "cache1", while one beginning with TCP_MISS is not.
        trial.wasCacheHit = cacheHeader->rfind("TCP_HIT", 0) == 0;
    } else {
        trial.pod.reset();
        trial.wasCacheHit = false;
    }
    downloadFinished();
}

void OptimizingSpeedTest::downloadFinished() {
    // The cancel is checked before anything else, so a download that completed in spite of it does
    // not start another one.
    if (shouldStopRunning_) return finishWithError(OptimizingSpeedTestErrorCase::TestCanceled);
    if (!currentTrial_) return finishWithError(OptimizingSpeedTestErrorCase::Unknown);
    auto& trial = *currentTrial_;
    if (!trial.metrics) return finishWithError(OptimizingSpeedTestErrorCase::NoMetrics);
    {
        std::lock_guard lock(mutex_);
        // Adds the nominal size of each completed download, also of those that were too short or
        // missed the cache. A run of 1 MB followed by 16 MB twice comes to 33.
        totalMegabytesDownloaded_ += trial.downloadSize;
    }
    const auto* transaction = timedTransaction(*trial.metrics);
    if (!transaction) return finishWithError(OptimizingSpeedTestErrorCase::NoMetrics);
    // Taken out of the metrics now, because startDownload resets them before the next trial.
    const double bytes = static_cast<double>(transactionBytes(*transaction));
    const double duration = *transaction->responseEndDate - *transaction->responseStartDate;

    auto log = [&](const char* status) {
        logger().info("Download Completed", bedrock::Dictionary{{"Status", status},
                                                                {"Download Time", duration},
                                                                {"Download Size", megabytesText(trial.downloadSize)}});
    };
    // Length is judged before the cache status: a short download leads to a larger file whether it
    // was a hit or not, and only one that was long enough has to be a hit.
    if (duration < minimumDownloadTime_) {
        log("Not long enough of a download!");
        // A time of zero or less allows no speed. Infinity then stands for "faster than can be
        // measured", and no sample is larger than what it calls for.
        const double speed = duration > 0 ? bytes * 8.0 / duration / 1000000.0 : INFINITY;
        return selectLargerDownload(speed);
    }
    if (!trial.wasCacheHit) {
        log("Not a cache hit");
        // The same file is fetched again, as the first request may have brought it into the cache.
        return startDownload(*trial.url, trial.downloadSize);
    }
    log("Throughput Test Done");
    finish(TestResult::success(currentTrial_, totalMegabytesDownloaded_));
}

// Works out how many megabytes the measured speed would load in the minimum time and takes the
// first sample strictly above that. At 16 megabits per second and a minimum of 4 seconds, 16 *
// 0.125 * 4 = 8, so the 8 MB file is passed over and the index of the 16 MB file is returned. An
// empty result means that no sample is large enough.
std::optional<std::size_t> OptimizingSpeedTest::largerSampleIndex(double speed, double minimumDownloadTime) {
    const double optimal = speed * 0.125 * minimumDownloadTime;
    const auto& paths = samplePaths();
    // Comes up when an infinite speed meets a minimum time of 0. The loop would find nothing for
    // NaN either, as comparisons with it are false.
    if (std::isnan(optimal)) return std::nullopt;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (paths[i].first > optimal) return i;
    return std::nullopt;
}

void OptimizingSpeedTest::selectLargerDownload(double speed) {
    if (!currentTrial_) return finishWithError(OptimizingSpeedTestErrorCase::Unknown);
    logger().debug("Optimal size is: " + std::to_string(speed * 0.125 * minimumDownloadTime_));
    const auto index = largerSampleIndex(speed, minimumDownloadTime_);
    if (!index) {
        logger().info("WARNING: Largest download size was completed too quickly, may not have accurate metrics.");
        // With no larger file to go to, the short trial is still reported as a success, without
        // regard to its cache status.
        return finish(TestResult::success(currentTrial_, totalMegabytesDownloaded_));
    }
    const auto& [size, url] = sampleDownloadURLs_[*index];
    if (!isValidURL(url)) return finishWithError(OptimizingSpeedTestErrorCase::InvalidURL);
    startDownload(url, size);
}

void OptimizingSpeedTest::finishWithError(OptimizingSpeedTestErrorCase error) {
    finish(TestResult::failure(bedrock::ErrorRef(OptimizingSpeedTestError(error))));
}

void OptimizingSpeedTest::finish(TestResult result) {
    // The time-out, a failure and a normal end can each get here; the first one decides the
    // result.
    if (finished_) return;
    finished_ = true;
    if (overallTimer_) overallTimer_->cancel();
    // Moved out before the call, so the handler and what it captured are released when this method
    // returns and are not kept for the life of the test.
    auto completion = std::move(completionHandler_);
    completionHandler_ = nullptr;
    if (completion) completion(*this, result);
}

// "TCP_HIT from a1 (x)" gives "a1" and "X from a from b" gives "b". Without a " from " followed by
// a name the result is empty.
std::optional<std::string> OptimizingSpeedTest::podFromHeader(const std::string& header) {
    // As ".* from (?<podURL>\S+)", case-insensitive: the greedy lead makes it
    // the last " from " that a non-blank follows.
    auto lower = header;
    // Lowered byte by byte, so positions found in the copy are also right for header, from which
    // the name is taken in its original case.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string marker = " from ";
    const auto lineEnd = lower.find_first_of("\r\n");  // "." stops at a line end
    const std::string line = lower.substr(0, lineEnd);
    // Searches from the end towards the start. Position 0 is handled apart, because subtracting 1
    // from it would wrap around to the largest value and begin the search again at the end.
    for (auto position = line.rfind(marker); position != std::string::npos;
         position = position == 0 ? std::string::npos : line.rfind(marker, position - 1)) {
        const auto start = position + marker.size();
        // A marker with nothing or a blank after it names no pod, so an earlier one is tried: "X
        // from a from " still gives "a". A line end counts as a blank as well.
        if (start >= header.size() || std::isspace(static_cast<unsigned char>(header[start]))) continue;
        auto end = start;
        while (end < header.size() && !std::isspace(static_cast<unsigned char>(header[end]))) ++end;
        return header.substr(start, end - start);
    }
    return std::nullopt;
}

}  // namespace linkprobekit
