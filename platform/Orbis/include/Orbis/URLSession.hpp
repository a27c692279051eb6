#pragma once
// URL sessions: HTTP(S) loading over libcurl's multi interface.
//
// A session keeps its connections (reused for later requests to the same
// host, HTTP/2 when the server offers it) and runs its transfers on one
// worker thread of its own, which exists while transfers run. Every callback
// (task completions, invalidation) runs on the session's delegate queue.
// Sessions are ephemeral: nothing (cookies, cache, credentials) is kept on
// disk. TLS peers are always verified against the system's anchors plus the
// delegate's extra anchors; there is no way to turn verification off.
//
// libcurl is loaded with the first session; when it cannot be, each task
// fails with URLError::unknown, whose description says why.
//
// A session lives until it is invalidated (finishTasksAndInvalidate() or
// invalidateAndCancel()), which ends with the delegate's didBecomeInvalid().
//
//   auto session = orbis::URLSession::make(orbis::URLSessionConfiguration::ephemeral(), nullptr, queue);
//   auto task = session->dataTask(request, [](auto data, auto response, auto error) { ... });
//   task->resume();

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Progress.hpp"
#include "Orbis/URLError.hpp"
#include "Orbis/URLRequest.hpp"
#include "Orbis/URLResponse.hpp"

namespace orbis {

class URLSession;

struct URLSessionConfiguration {
    // No persistent storage of cookies, caches or credentials.
    static URLSessionConfiguration ephemeral() { return {}; }

    bool waitsForConnectivity = false;
    // Redirects are followed up to this many times, and only to http and https.
    int maximumRedirects = 16;
    // Transfers beyond this many to one host wait for a free connection.
    int httpMaximumConnectionsPerHost = 6;
};

class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;
    // The session was invalidated; no error when it was asked to.
    virtual void didBecomeInvalid(URLSession& session, const std::optional<URLError>& error);
    // Extra trust anchors (DER or PEM certificates) accepted beside the
    // system's, asked when a TLS connection is set up, on the session's
    // worker thread. Data that is no certificate is ignored.
    virtual std::vector<bedrock::Data> trustAnchors(URLSession& session);
};

// Whether the bytes hold one certificate, DER or PEM (false when OpenSSL
// cannot be loaded).
bool isCertificateData(const bedrock::Data& data);

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { running, suspended, canceling, completed };
    using DataCompletion =
        std::function<void(std::optional<bedrock::Data> data, URLResponsePtr response, std::optional<URLError> error)>;
    // A download's body is written to a temporary file, removed once the
    // completion returns: move it away inside the completion. The file is
    // locked (flock) from its creation until it is removed, so a sweep of
    // abandoned files (URLSession::removeAbandonedDownloads) never takes it.
    using DownloadCompletion =
        std::function<void(std::optional<URL> location, URLResponsePtr response, std::optional<URLError> error)>;
    // Bytes sent and received so far and their expected totals (-1 when unknown).
    struct Progress {
        std::int64_t bytesSent = 0;
        std::int64_t bytesExpectedToSend = -1;
        std::int64_t bytesReceived = 0;
        std::int64_t bytesExpectedToReceive = -1;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    // Starts a suspended task; does nothing otherwise.
    void resume();
    // Ends the task with URLError::cancelled (its completion still runs once).
    void cancel();

    // Called on the delegate queue while the transfer runs; set it before resume().
    void setProgressHandler(ProgressHandler handler) { progress_ = std::move(handler); }
    // A body longer than this many bytes ends the task with
    // URLError::bodyTooLarge as soon as it is exceeded; set it before resume().
    void setMaximumBodyLength(std::int64_t bytes) { maximumBodyLength_ = bytes; }
    // The longest the task may take in all, from the start of its transfer
    // to its last byte (the request's timeoutInterval only bounds silences);
    // past it the task ends with URLError::timedOut, whose description names
    // the limit. None unless set; set it before resume().
    void setDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
    // A transfer that moves fewer than `bytesPerSecond` bytes a second for
    // `period` ends with URLError::timedOut, whose description names the
    // limit (libcurl's low-speed limit). None unless set; set it before resume().
    struct MinimumRate {
        long bytesPerSecond = 0;
        std::chrono::seconds period{0};
    };
    void setMinimumRate(MinimumRate rate) { minimumRate_ = rate; }

    // The task's progress: bytes received (bytes sent for uploads) under
    // Progress::completedByteCountKey and totalByteCountKey (-1 while
    // unknown), units likewise. Updated on the delegate queue; it reaches
    // 1.0 when the task succeeds, before the completion runs.
    const std::shared_ptr<orbis::Progress>& progress() const { return progressObject_; }

    State state() const { return state_.load(); }
    std::uint64_t taskIdentifier() const { return identifier_; }
    const URLRequest& originalRequest() const { return request_; }

    struct Transfer;
    bool progressHandlerSet() const { return static_cast<bool>(progress_); }
    bool progressWanted() const { return progress_ || progressObject_->hasObservers(); }
    // On the delegate queue: updates progress() and calls the progress handler.
    void reportProgress(const Progress& progress);
    // On the delegate queue, when the task has succeeded.
    void completeProgress();
    URLSessionTask(std::weak_ptr<URLSession> session, std::uint64_t identifier, URLRequest request,
                   DataCompletion completion);
    ~URLSessionTask();

private:
    friend class URLSession;

    std::weak_ptr<URLSession> session_;
    std::uint64_t identifier_ = 0;
    URLRequest request_;
    DataCompletion completion_;
    DownloadCompletion downloadCompletion_;
    std::optional<std::filesystem::path> uploadFile_;
    ProgressHandler progress_;
    std::shared_ptr<orbis::Progress> progressObject_ = orbis::Progress::make();
    bool isUpload_ = false;
    std::int64_t maximumBodyLength_ = -1;
    std::optional<std::chrono::milliseconds> deadline_;
    std::optional<MinimumRate> minimumRate_;
    std::atomic<State> state_{State::suspended};
    std::unique_ptr<Transfer> transfer_;
};

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    // The delegate is held until the session is invalidated.
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration,
                                            std::shared_ptr<URLSessionDelegate> delegate, DispatchQueue delegateQueue);
    ~URLSession();

    // A suspended data task; its completion runs once on the delegate queue.
    std::shared_ptr<URLSessionTask> dataTask(URLRequest request, URLSessionTask::DataCompletion completion);
    // The body goes to a temporary file (errors: cannotCreateFile, cannotWriteToFile).
    std::shared_ptr<URLSessionTask> downloadTask(URLRequest request, URLSessionTask::DownloadCompletion completion);
    // The request's body is read from the file (error: cannotOpenFile); the
    // answer's body arrives as data.
    std::shared_ptr<URLSessionTask> uploadTask(URLRequest request, std::filesystem::path fromFile,
                                               URLSessionTask::DataCompletion completion);
    // The given bytes are the request's body.
    std::shared_ptr<URLSessionTask> uploadTask(URLRequest request, bedrock::Data fromData,
                                               URLSessionTask::DataCompletion completion);

    // Running tasks finish; new tasks are refused (they end at once with
    // URLError::cancelled); then didBecomeInvalid().
    void finishTasksAndInvalidate();
    // Every task is cancelled; then didBecomeInvalid().
    void invalidateAndCancel();

    const URLSessionConfiguration& configuration() const { return configuration_; }
    const DispatchQueue& delegateQueue() const { return delegateQueue_; }
    std::optional<std::string> sessionDescription() const;
    void setSessionDescription(std::optional<std::string> description);

    // Number of connections opened so far (reused connections count once).
    long connectionsOpened() const;

    // Removes the download files in the temporary folder that no running
    // transfer holds: those of a process that ended mid-download. Runs once
    // by itself when the process makes its first session.
    static void removeAbandonedDownloads();

    struct Engine;
    URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
               DispatchQueue delegateQueue);

private:
    friend class URLSessionTask;
    void start(const std::shared_ptr<URLSessionTask>& task);
    void cancel(const std::shared_ptr<URLSessionTask>& task, bool wasSuspended);
    // Starts the worker thread, or wakes it when it runs.
    void wake(std::unique_lock<std::mutex>& lock);

    URLSessionConfiguration configuration_;
    DispatchQueue delegateQueue_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace orbis
