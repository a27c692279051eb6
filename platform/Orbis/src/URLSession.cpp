#include "Orbis/URLSession.hpp"

#include <curl/curl.h>

#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CertificateLibrary.hpp"
#include "DispatchQueueImpl.hpp"
#include "Orbis/CurlLibrary.hpp"
#include "Orbis/HTTPURLResponse.hpp"
#include "Orbis/Paths.hpp"

namespace orbis {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kDownloadFilePrefix = "URLSessionDownload-";

// Held while a download file is made and locked, and while abandoned ones
// are swept, so the sweep never sees a file between the two.
std::mutex& downloadFilesMutex() {
    static std::mutex& mutex = *new std::mutex;  // outlives worker threads at exit
    return mutex;
}

// libcurl, once the session's engine has found it loaded: a session without
// it starts no transfer.
const CurlLibrary& curl() {
    return *curlLibrary().body();
}

// One table from libcurl's failures to URL-loading codes.
URLError::Code urlErrorCode(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return URLError::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return URLError::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return URLError::cannotConnectToHost;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return URLError::networkConnectionLost;
        case CURLE_TOO_MANY_REDIRECTS:
            return URLError::httpTooManyRedirects;
        case CURLE_URL_MALFORMAT:
            return URLError::badURL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return URLError::unsupportedURL;
        case CURLE_PEER_FAILED_VERIFICATION:
            return URLError::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return URLError::secureConnectionFailed;
        case CURLE_BAD_CONTENT_ENCODING:
            return URLError::cannotDecodeContentData;
        case CURLE_WEIRD_SERVER_REPLY:
            return URLError::badServerResponse;
        case CURLE_WRITE_ERROR:
            return URLError::cannotWriteToFile;
        default:
            return URLError::unknown;
    }
}

// "120 s", "1.5 s".
std::string secondsText(std::chrono::duration<double> duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g s", duration.count());
    return text;
}

X509* certificateFrom(const CertificateLibrary& crypto, const bedrock::Data& data) {
    const unsigned char* bytes = data.data();
    if (X509* der = crypto.d2i_X509(nullptr, &bytes, static_cast<long>(data.size()))) return der;
    BIO* bio = crypto.BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    if (!bio) return nullptr;
    X509* pem = crypto.PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    crypto.BIO_free(bio);
    return pem;
}

}  // namespace

void URLSessionDelegate::didBecomeInvalid(URLSession&, const std::optional<URLError>&) {}
std::vector<bedrock::Data> URLSessionDelegate::trustAnchors(URLSession&) {
    return {};
}

bool isCertificateData(const bedrock::Data& data) {
    const CertificateLibrary* crypto = certificateLibrary().body();
    if (!crypto) return false;
    X509* certificate = certificateFrom(*crypto, data);
    crypto->X509_free(certificate);
    return certificate != nullptr;
}

// ---------------------------------------------------------------------------

struct URLSessionTask::Transfer {
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::optional<bedrock::Data> body;
    bedrock::Data received;
    std::optional<std::string> httpVersion;
    HTTPHeaderFields headerFields;
    std::chrono::duration<double> idleTimeout{URLRequest::kDefaultTimeoutInterval};
    // The callbacks only mark activity; the worker stamps it with the time
    // once per round (one clock read instead of one per callback).
    SteadyClock::time_point lastActivity;
    bool active = false;
    SteadyClock::time_point started;  // stamped for a task with a deadline
    // Set only the options every transfer sets (see Engine::recycle).
    bool plain = true;
    curl_off_t bytesSeen = 0;
    std::int64_t bodyBytes = 0;
    std::int64_t maximumBody = -1;
    bool bodyTooLarge = false;
    std::FILE* download = nullptr;
    std::filesystem::path downloadPath;
    int writeError = 0;  // errno of the first failed write of the download file
    std::FILE* upload = nullptr;
    URLSessionTask* task = nullptr;
    DispatchQueue* delegateQueue = nullptr;

    ~Transfer() {
        if (download) std::fclose(download);
        if (upload) std::fclose(upload);
        if (easy) curl().easy_cleanup(easy);
        if (headerList) curl().slist_free_all(headerList);
    }
};

URLSessionTask::URLSessionTask(std::weak_ptr<URLSession> session, std::uint64_t identifier, URLRequest request,
                               DataCompletion completion)
    : session_(std::move(session)),
      identifier_(identifier),
      request_(std::move(request)),
      completion_(std::move(completion)) {}

URLSessionTask::~URLSessionTask() = default;

void URLSessionTask::reportProgress(const Progress& progress) {
    std::int64_t done = isUpload_ ? progress.bytesSent : progress.bytesReceived;
    std::int64_t total = isUpload_ ? progress.bytesExpectedToSend : progress.bytesExpectedToReceive;
    progressObject_->setUserInfoObject(bedrock::Value(done), orbis::Progress::completedByteCountKey);
    progressObject_->setUserInfoObject(bedrock::Value(total), orbis::Progress::totalByteCountKey);
    progressObject_->setUnitCounts(done, total);
    if (progress_) progress_(progress);
}

void URLSessionTask::completeProgress() {
    std::optional<bedrock::Value> counted = progressObject_->userInfoObject(orbis::Progress::completedByteCountKey);
    std::int64_t done = counted ? counted->asInteger().value_or(0) : 0;
    progressObject_->setUserInfoObject(bedrock::Value(done), orbis::Progress::totalByteCountKey);
    // An empty body is complete too.
    std::int64_t units = std::max<std::int64_t>(done, 1);
    progressObject_->setUnitCounts(units, units);
}

// ---------------------------------------------------------------------------

// The engine whose worker this thread is, if any.
static thread_local const void* tWorkerOf = nullptr;

struct URLSession::Engine {
    Engine(URLSession* owner, std::shared_ptr<URLSessionDelegate> delegate)
        : owner(owner), delegate(std::move(delegate)) {
        if (const auto& library = curlLibrary(); library.isFailure()) {
            unavailable = library.error();
            return;
        }
        multi = curl().multi_init();
        long perHost = std::max(1, owner->configuration_.httpMaximumConnectionsPerHost);
        curl().multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, perHost);
    }
    ~Engine() {
        if (!multi) return;
        for (auto& [easy, task] : running) curl().multi_remove_handle(multi, easy);
        running.clear();
        for (const SpareHandle& spare : spareHandles) curl().easy_cleanup(spare.easy);
        curl().multi_cleanup(multi);
    }

    void run(const std::shared_ptr<URLSession>& self);
    // An easy handle with the options every transfer sets: a finished
    // transfer's when one is spare.
    CURL* takeHandle();
    // Keeps a finished transfer's handle (out of the multi handle) for the
    // next one: as it is after a plain transfer, else reset and set up again.
    void recycle(CURL* easy, bool plain);
    void setCommonOptions(CURL* easy);
    void startTransfer(const std::shared_ptr<URLSessionTask>& task);
    void finish(CURL* easy, std::optional<URLError::Code> failure,
                std::optional<std::string> description = std::nullopt);
    // Which of the task's own limits a time-out of libcurl's was, described;
    // none for a connection that did not come in time.
    std::optional<std::string> expiredLimit(CURL* easy) const;
    // A failure's description defaults to the code's.
    void finish(const std::shared_ptr<URLSessionTask>& task, std::optional<URLError::Code> failure,
                std::optional<std::string> description = std::nullopt);
    void reportInvalidationIfDone(std::unique_lock<std::mutex>& lock);
    // Hands a task's completion to the delegate queue.
    void deliver(Block block);
    long pollTimeoutMilliseconds(std::chrono::steady_clock::time_point now) const;
    void cancelIdleTransfers(std::chrono::steady_clock::time_point now);
    // True (and the worker marked as asleep) unless work arrived meanwhile.
    bool sleepUnlessWorkArrived();
    // Ends the worker's sleep, if it sleeps; called holding the mutex, which
    // it releases before the wakeup.
    void wakeWorker(std::unique_lock<std::mutex>& lock);

    URLSession* owner = nullptr;
    // None when libcurl could not be loaded (`unavailable` says why): every
    // task then fails with that.
    CURLM* multi = nullptr;
    std::string unavailable;
    std::atomic<long> connectionsOpened{0};
    std::atomic<std::uint64_t> nextIdentifier{1};

    // Guarded by mutex.
    std::mutex mutex;
    std::shared_ptr<URLSessionDelegate> delegate;
    std::optional<std::string> description;
    std::vector<std::shared_ptr<URLSessionTask>> toStart;
    std::vector<std::shared_ptr<URLSessionTask>> toCancel;
    bool workerRunning = false;
    // The worker sleeps in curl_multi_poll(), with or without transfers;
    // work that arrives meanwhile ends it with curl_multi_wakeup().
    bool workerAsleep = false;
    bool invalidated = false;
    bool cancelEverything = false;
    bool invalidationReported = false;

    // Only the worker touches these.
    std::unordered_map<CURL*, std::shared_ptr<URLSessionTask>> running;
    struct SpareHandle {
        CURL* easy;
        bool configured;  // holds the common options and no other
    };
    std::vector<SpareHandle> spareHandles;
    std::string headerLine;
};

namespace {

size_t writeBody(char* bytes, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<URLSessionTask::Transfer*>(user);
    transfer->active = true;
    transfer->bodyBytes += static_cast<std::int64_t>(size * count);
    if (transfer->maximumBody >= 0 && transfer->bodyBytes > transfer->maximumBody) {
        transfer->bodyTooLarge = true;
        return 0;  // ends the transfer
    }
    if (transfer->download) {
        const size_t written = std::fwrite(bytes, size, count, transfer->download);
        if (written < count && !transfer->writeError) transfer->writeError = errno;
        return written * size;
    }
    transfer->received.insert(transfer->received.end(), bytes, bytes + size * count);
    return size * count;
}

size_t readHeader(char* bytes, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<URLSessionTask::Transfer*>(user);
    transfer->active = true;
    std::string_view line(bytes, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after a redirect or an interim answer) replaces the last.
        transfer->headerFields = {};
        transfer->httpVersion = std::string(line.substr(0, line.find(' ')));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        transfer->headerFields.add(line.substr(0, colon), value);
    }
    return size * count;
}

int noteProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* transfer = static_cast<URLSessionTask::Transfer*>(user);
    if (dlnow + ulnow == transfer->bytesSeen) return 0;
    transfer->bytesSeen = dlnow + ulnow;
    transfer->active = true;
    if (transfer->task->progressWanted()) {
        URLSessionTask::Progress progress{ulnow, ultotal > 0 ? ultotal : -1, dlnow, dltotal > 0 ? dltotal : -1};
        transfer->delegateQueue->async([task = transfer->task->shared_from_this(), progress] {
            task->reportProgress(progress);  // posted before the completion, so it arrives first
        });
    }
    return 0;
}

CURLcode addTrustAnchors(CURL*, void* sslContext, void* user) {
    auto* engine = static_cast<URLSession::Engine*>(user);
    std::shared_ptr<URLSessionDelegate> delegate;
    {
        std::lock_guard lock(engine->mutex);
        delegate = engine->delegate;
    }
    if (!delegate) return CURLE_OK;
    const std::vector<bedrock::Data> anchors = delegate->trustAnchors(*engine->owner);
    if (anchors.empty()) return CURLE_OK;
    const CertificateLibrary* crypto = certificateLibrary().body();
    const SSLLibrary* ssl = sslLibrary().body();
    // The anchors cannot be added, so a peer they would have let in is refused.
    if (!crypto || !ssl) return CURLE_SSL_CERTPROBLEM;
    X509_STORE* store = ssl->SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    for (const bedrock::Data& data : anchors) {
        if (X509* certificate = certificateFrom(*crypto, data)) {
            crypto->X509_STORE_add_cert(store, certificate);
            crypto->X509_free(certificate);
        }
    }
    return CURLE_OK;
}

}  // namespace

// As many as the transfers a session runs at once, usually.
constexpr std::size_t kSpareHandles = 8;

CURL* URLSession::Engine::takeHandle() {
    if (spareHandles.empty()) {
        CURL* easy = curl().easy_init();
        setCommonOptions(easy);
        return easy;
    }
    SpareHandle spare = spareHandles.back();
    spareHandles.pop_back();
    if (!spare.configured) setCommonOptions(spare.easy);
    return spare.easy;
}

// A handle reused after a transfer that set any option beyond the ones
// every transfer sets (a method, a body, an upload, a download file) is reset
// first, so none of them reaches the next request. Connections stay with
// the multi handle either way.
void URLSession::Engine::recycle(CURL* easy, bool plain) {
    if (spareHandles.size() >= kSpareHandles) {
        curl().easy_cleanup(easy);
        return;
    }
    if (plain) {
        curl().easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);  // its list goes with the transfer
    } else {
        curl().easy_reset(easy);
    }
    spareHandles.push_back({easy, plain});
}

void URLSession::Engine::setCommonOptions(CURL* easy) {
    curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl().easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(owner->configuration_.maximumRedirects));
    curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Each connection gets its own store, so added anchors never leak into a shared cache.
    curl().easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    // Nor does a reused handle resume an earlier TLS session: every new
    // connection is verified against the anchors of its time.
    curl().easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl().easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, addTrustAnchors);
    curl().easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, readHeader);
    curl().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, noteProgress);
    curl().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

void URLSession::Engine::startTransfer(const std::shared_ptr<URLSessionTask>& task) {
    const URLRequest& request = task->request_;
    auto transfer = std::make_unique<URLSessionTask::Transfer>();
    CURL* easy = takeHandle();
    transfer->easy = easy;
    transfer->idleTimeout = std::chrono::duration<double>(request.timeoutInterval());

    // The options every transfer sets; a handle keeps them between plain
    // transfers, so only their own values are set here.
    curl().easy_setopt(easy, CURLOPT_URL, request.url().absoluteString().c_str());
    long timeoutMilliseconds = std::max(1L, std::lround(request.timeoutInterval() * 1000));
    curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMilliseconds);
    // The task's own limits, set on every transfer so that none stays on a kept handle.
    const std::optional<std::chrono::milliseconds>& deadline = task->deadline_;
    const std::optional<URLSessionTask::MinimumRate>& rate = task->minimumRate_;
    if (deadline) transfer->started = SteadyClock::now();
    curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS, deadline ? std::max(1L, static_cast<long>(deadline->count())) : 0L);
    curl().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, rate ? rate->bytesPerSecond : 0L);
    curl().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, rate ? static_cast<long>(rate->period.count()) : 0L);

    transfer->task = task.get();
    transfer->delegateQueue = &owner->delegateQueue_;
    transfer->maximumBody = task->maximumBodyLength_;
    if (task->downloadCompletion_) {
        std::filesystem::path folder = paths::temporary();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        std::string pattern = (folder / (std::string(kDownloadFilePrefix) + "XXXXXX")).string();
        int fd = -1;
        {
            std::lock_guard lock(downloadFilesMutex());
            fd = mkostemp(pattern.data(), O_CLOEXEC);
            // The lock lasts as long as the file is open: until it is removed.
            if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);
        }
        transfer->download = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!transfer->download) {
            if (fd >= 0) close(fd);
            curl().easy_cleanup(easy);
            transfer->easy = nullptr;
            finish(task, URLError::cannotCreateFile);
            return;
        }
        transfer->downloadPath = pattern;
        // Large reads and writes: a file download is bound by copying.
        std::setvbuf(transfer->download, nullptr, _IOFBF, 1 << 20);
        curl().easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
        transfer->plain = false;
    }

    const std::string& method = request.httpMethod();
    if (task->uploadFile_ || method != "GET" || request.httpBody()) transfer->plain = false;
    if (task->uploadFile_) {
        std::error_code sizeError;
        auto size = std::filesystem::file_size(*task->uploadFile_, sizeError);
        transfer->upload = sizeError ? nullptr : std::fopen(task->uploadFile_->c_str(), "rb");
        if (!transfer->upload) {
            curl().easy_cleanup(easy);
            transfer->easy = nullptr;
            finish(task, URLError::cannotOpenFile);
            return;
        }
        curl().easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl().easy_setopt(easy, CURLOPT_READDATA, transfer->upload);
        curl().easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        if (method != "PUT") curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || request.httpBody()) {
        if (method != "POST") curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        transfer->body = request.httpBody().value_or(bedrock::Data());
        curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->body->size()));
        curl().easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body->data());
        if (method == "GET") curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
    }

    // libcurl decodes what it offers; an Accept-Encoding field becomes its offer.
    const char* acceptEncoding = nullptr;
    curl_slist* list = curl().slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        if (strcasecmp(name.c_str(), "Accept-Encoding") == 0) {
            acceptEncoding = value.c_str();
            continue;
        }
        std::string& line = headerLine;  // its buffer serves every line
        line.assign(name);
        if (value.empty())
            line += ';';
        else
            line.append(": ").append(value);
        list = curl().slist_append(list, line.c_str());
    }
    curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, acceptEncoding);  // none: no offer
    transfer->headerList = list;
    curl().easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    curl().easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl().easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl().easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());

    transfer->active = true;  // the round's time becomes its start
    task->transfer_ = std::move(transfer);
    running[easy] = task;
    curl().multi_add_handle(multi, easy);
}

void URLSession::Engine::finish(CURL* easy, std::optional<URLError::Code> failure,
                                std::optional<std::string> description) {
    auto found = running.find(easy);
    if (found == running.end()) return;
    std::shared_ptr<URLSessionTask> task = std::move(found->second);
    running.erase(found);
    curl().multi_remove_handle(multi, easy);
    finish(task, failure, std::move(description));
}

// The deadline once the task has run about that long (libcurl's clock may
// run a little apart from ours); else the minimum rate once the request went
// out (libcurl checks the rate only from then on).
std::optional<std::string> URLSession::Engine::expiredLimit(CURL* easy) const {
    auto found = running.find(easy);
    if (found == running.end()) return std::nullopt;
    const URLSessionTask& task = *found->second;
    if (task.deadline_ && SteadyClock::now() - task.transfer_->started >= *task.deadline_ * 99 / 100)
        return "The request did not finish within its limit of " + secondsText(*task.deadline_) + ".";
    curl_off_t sent = 0;
    curl().easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sent);
    if (task.minimumRate_ && sent > 0)
        return "The transfer moved fewer than " + std::to_string(task.minimumRate_->bytesPerSecond) +
               " bytes a second for " + secondsText(task.minimumRate_->period) + ".";
    return std::nullopt;
}

void URLSession::Engine::finish(const std::shared_ptr<URLSessionTask>& task, std::optional<URLError::Code> failure,
                                std::optional<std::string> description) {
    std::optional<bedrock::Data> data;
    URLResponsePtr response;
    std::optional<URLError> error;
    std::unique_ptr<URLSessionTask::Transfer> transfer = std::move(task->transfer_);
    std::optional<std::filesystem::path> downloaded;
    // Open (and so locked) until the completion has returned and the file is gone.
    std::shared_ptr<std::FILE> downloadFile;
    if (transfer && transfer->download) {
        bool written = std::fflush(transfer->download) == 0 && !std::ferror(transfer->download);
        if (!written && !transfer->writeError) transfer->writeError = errno;
        downloadFile.reset(std::exchange(transfer->download, nullptr), [](std::FILE* file) { std::fclose(file); });
        if (!failure && !written) failure = URLError::cannotWriteToFile;
        downloaded = transfer->downloadPath;
    }
    if (transfer && transfer->bodyTooLarge) failure = URLError::bodyTooLarge;
    if (failure && *failure == URLError::cannotWriteToFile && transfer && transfer->writeError) {
        // The system's reason, such as a full disk.
        std::string description = URLError::defaultDescription(URLError::cannotWriteToFile);
        description.pop_back();
        error = URLError(
            *failure, task->request_.url(),
            description + ": " + std::error_code(transfer->writeError, std::generic_category()).message() + ".");
    } else if (failure) {
        error = URLError(*failure, task->request_.url(), std::move(description));
    } else if (transfer) {
        long status = 0;
        char* effective = nullptr;
        long connects = 0;
        curl().easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        curl().easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &effective);
        curl().easy_getinfo(transfer->easy, CURLINFO_NUM_CONNECTS, &connects);
        connectionsOpened += connects;
        const URL& requested = task->request_.url();
        // Unless redirected, the URL sent is the one asked for.
        URL url = effective && requested.absoluteString() == effective
                      ? requested.absoluteURL()
                      : (effective ? URL::parse(effective) : std::nullopt).value_or(requested);
        response = HTTPURLResponse::make(std::move(url), static_cast<int>(status), transfer->httpVersion,
                                         std::move(transfer->headerFields));
        data = std::move(transfer->received);
    }
    if (transfer && transfer->easy) recycle(std::exchange(transfer->easy, nullptr), transfer->plain);
    task->state_ = URLSessionTask::State::completed;
    if (task->downloadCompletion_) {
        std::optional<URL> location;
        if (downloaded && !error) location = URL::fileURL(*downloaded);
        deliver([task, location = std::move(location), response = std::move(response), error = std::move(error),
                 downloaded, downloadFile]() mutable {
            auto completion = std::move(task->downloadCompletion_);
            if (!error) task->completeProgress();
            completion(std::move(location), std::move(response), std::move(error));
            std::error_code ignored;
            if (downloaded) std::filesystem::remove(*downloaded, ignored);
            downloadFile.reset();
        });
        return;
    }
    deliver([task, data = std::move(data), response = std::move(response), error = std::move(error)]() mutable {
        auto completion = std::move(task->completion_);
        if (!error) task->completeProgress();
        if (completion) completion(std::move(data), std::move(response), std::move(error));
    });
}

// On this session's worker, an idle delegate queue runs the completion right
// here, as its own block: one thread crossing fewer per task. What that block
// hands off (DispatchQueue::handOff, such as the caller's completion) runs
// here too once it has returned, when its queue is idle, whether or not
// other transfers wait: their completions then need no thread either, and
// the delegate queue's blocks run here the same way. Anywhere else (a task cancelled or refused
// before it ran, or anything those blocks start) the completion is queued, so
// a completion never runs inside resume() or cancel().
void URLSession::Engine::deliver(Block block) {
    if (tWorkerOf != this) {
        owner->delegateQueue_.async(std::move(block));
        return;
    }
    tWorkerOf = nullptr;
    std::vector<detail::HandOff> handOffs;
    {
        detail::HandOffCollection collecting(handOffs);
        detail::runHereOrAsync(owner->delegateQueue_, std::move(block));
    }
    detail::runHandOffs(handOffs);
    tWorkerOf = this;
}

// An idle time-out: no bytes either way for the request's time-out interval.
// Activity the callbacks marked since the last round counts as now.
void URLSession::Engine::cancelIdleTransfers(SteadyClock::time_point now) {
    if (running.empty()) return;
    std::vector<CURL*> expired;
    for (auto& [easy, task] : running) {
        URLSessionTask::Transfer& transfer = *task->transfer_;
        if (std::exchange(transfer.active, false))
            transfer.lastActivity = now;
        else if (now - transfer.lastActivity >= transfer.idleTimeout)
            expired.push_back(easy);
    }
    for (CURL* easy : expired) finish(easy, URLError::timedOut);
}

long URLSession::Engine::pollTimeoutMilliseconds(SteadyClock::time_point now) const {
    long timeout = 1000;
    for (const auto& [easy, task] : running) {
        auto left = task->transfer_->lastActivity + task->transfer_->idleTimeout - now;
        long milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
        timeout = std::clamp(milliseconds, 0L, timeout);
    }
    return timeout;
}

void URLSession::Engine::reportInvalidationIfDone(std::unique_lock<std::mutex>& lock) {
    if (!invalidated || invalidationReported || workerRunning || !toStart.empty()) return;
    invalidationReported = true;
    std::shared_ptr<URLSessionDelegate> released = std::move(delegate);
    lock.unlock();
    if (!released) return;
    std::weak_ptr<URLSession> session = owner->weak_from_this();
    std::shared_ptr<URLSession> keep = session.lock();
    owner->delegateQueue_.async([keep, released] {
        if (keep) released->didBecomeInvalid(*keep, std::nullopt);
    });
}

bool URLSession::Engine::sleepUnlessWorkArrived() {
    std::lock_guard lock(mutex);
    if (!toStart.empty() || !toCancel.empty() || cancelEverything) return false;
    workerAsleep = true;
    return true;
}

void URLSession::Engine::wakeWorker(std::unique_lock<std::mutex>& lock) {
    bool asleep = std::exchange(workerAsleep, false);
    lock.unlock();
    // A wakeup sent just before the poll begins ends that poll at once.
    if (asleep) curl().multi_wakeup(multi);
}

// The worker stays this long after its last transfer, so a request that
// follows another starts without a new thread.
constexpr auto kWorkerLinger = std::chrono::milliseconds(1000);

void URLSession::Engine::run(const std::shared_ptr<URLSession>& self) {
    (void)self;
    tWorkerOf = this;
    auto idleSince = SteadyClock::now();
    for (;;) {
        std::vector<std::shared_ptr<URLSessionTask>> starting, cancelling;
        {
            std::unique_lock lock(mutex);
            workerAsleep = false;
            starting.swap(toStart);
            cancelling.swap(toCancel);
            if (cancelEverything) {
                for (auto& [easy, task] : running) cancelling.push_back(task);
            }
            if (running.empty() && starting.empty() && cancelling.empty()) {
                auto idle = SteadyClock::now() - idleSince;
                if (invalidated || idle >= kWorkerLinger) {
                    workerRunning = false;
                    reportInvalidationIfDone(lock);
                    return;
                }
                // Nothing to do: asleep until new work, an invalidation or
                // the end of the linger.
                workerAsleep = true;
                lock.unlock();
                auto left = std::chrono::ceil<std::chrono::milliseconds>(kWorkerLinger - idle).count();
                curl().multi_poll(multi, nullptr, 0, static_cast<int>(left), nullptr);
                continue;
            }
        }
        for (auto& task : starting) {
            if (task->state_ == URLSessionTask::State::canceling)
                finish(task, URLError::cancelled);
            else
                startTransfer(task);
        }
        for (auto& task : cancelling) {
            if (task->transfer_) finish(task->transfer_->easy, URLError::cancelled);
        }

        int stillRunning = 0;
        curl().multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* message = curl().multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURLcode result = message->data.result;
            finish(message->easy_handle, result == CURLE_OK ? std::nullopt : std::optional(urlErrorCode(result)),
                   result == CURLE_OPERATION_TIMEDOUT ? expiredLimit(message->easy_handle) : std::nullopt);
        }
        auto now = SteadyClock::now();
        cancelIdleTransfers(now);
        if (!running.empty() && sleepUnlessWorkArrived())
            curl().multi_poll(multi, nullptr, 0, static_cast<int>(pollTimeoutMilliseconds(now)), nullptr);
        idleSince = now;
    }
}

// ---------------------------------------------------------------------------

void URLSessionTask::resume() {
    State expected = State::suspended;
    if (!state_.compare_exchange_strong(expected, State::running)) return;
    std::shared_ptr<URLSession> session = session_.lock();
    if (!session) {
        state_ = State::canceling;
        return;
    }
    session->start(std::static_pointer_cast<URLSessionTask>(shared_from_this()));
}

void URLSessionTask::cancel() {
    State previous = state_.load();
    while (previous == State::suspended || previous == State::running) {
        if (state_.compare_exchange_weak(previous, State::canceling)) break;
    }
    if (previous != State::suspended && previous != State::running) return;
    std::shared_ptr<URLSession> session = session_.lock();
    if (session) session->cancel(shared_from_this(), previous == State::suspended);
}

// ---------------------------------------------------------------------------

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       DispatchQueue delegateQueue)
    : configuration_(std::move(configuration)),
      delegateQueue_(std::move(delegateQueue)),
      engine_(std::make_unique<Engine>(this, std::move(delegate))) {}

URLSession::~URLSession() = default;

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::shared_ptr<URLSessionDelegate> delegate,
                                             DispatchQueue delegateQueue) {
    static std::once_flag swept;
    std::call_once(swept, removeAbandonedDownloads);
    return std::make_shared<URLSession>(std::move(configuration), std::move(delegate), std::move(delegateQueue));
}

std::shared_ptr<URLSessionTask> URLSession::dataTask(URLRequest request, URLSessionTask::DataCompletion completion) {
    return std::make_shared<URLSessionTask>(weak_from_this(), engine_->nextIdentifier++, std::move(request),
                                            std::move(completion));
}

std::shared_ptr<URLSessionTask> URLSession::downloadTask(URLRequest request,
                                                         URLSessionTask::DownloadCompletion completion) {
    auto task = dataTask(std::move(request), nullptr);
    task->downloadCompletion_ = std::move(completion);
    return task;
}

std::shared_ptr<URLSessionTask> URLSession::uploadTask(URLRequest request, std::filesystem::path fromFile,
                                                       URLSessionTask::DataCompletion completion) {
    auto task = dataTask(std::move(request), std::move(completion));
    task->uploadFile_ = std::move(fromFile);
    task->isUpload_ = true;
    return task;
}

std::shared_ptr<URLSessionTask> URLSession::uploadTask(URLRequest request, bedrock::Data fromData,
                                                       URLSessionTask::DataCompletion completion) {
    request.setHTTPBody(std::move(fromData));
    auto task = dataTask(std::move(request), std::move(completion));
    task->isUpload_ = true;
    return task;
}

void URLSession::start(const std::shared_ptr<URLSessionTask>& task) {
    std::unique_lock lock(engine_->mutex);
    if (engine_->invalidated) {
        lock.unlock();
        task->state_ = URLSessionTask::State::canceling;
        engine_->finish(task, URLError::cancelled);
        return;
    }
    if (!engine_->multi) {
        lock.unlock();
        engine_->finish(task, URLError::unknown, engine_->unavailable);
        return;
    }
    engine_->toStart.push_back(task);
    wake(lock);
}

void URLSession::cancel(const std::shared_ptr<URLSessionTask>& task, bool wasSuspended) {
    if (wasSuspended) {
        engine_->finish(task, URLError::cancelled);
        return;
    }
    std::unique_lock lock(engine_->mutex);
    engine_->toCancel.push_back(task);
    wake(lock);
}

void URLSession::wake(std::unique_lock<std::mutex>& lock) {
    if (engine_->workerRunning) {
        // One wakeup is enough: the worker takes everything queued by then.
        engine_->wakeWorker(lock);
        return;
    }
    engine_->workerRunning = true;
    lock.unlock();
    std::thread([self = shared_from_this()] { self->engine_->run(self); }).detach();
}

void URLSession::finishTasksAndInvalidate() {
    std::unique_lock lock(engine_->mutex);
    engine_->invalidated = true;
    // A lingering worker ends at once and reports.
    if (engine_->workerRunning) {
        engine_->wakeWorker(lock);
        return;
    }
    engine_->reportInvalidationIfDone(lock);
}

void URLSession::invalidateAndCancel() {
    std::unique_lock lock(engine_->mutex);
    engine_->invalidated = true;
    engine_->cancelEverything = true;
    for (auto& task : engine_->toStart) task->state_ = URLSessionTask::State::canceling;
    if (engine_->workerRunning) {
        engine_->wakeWorker(lock);
        return;
    }
    engine_->reportInvalidationIfDone(lock);
}

std::optional<std::string> URLSession::sessionDescription() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->description;
}

void URLSession::setSessionDescription(std::optional<std::string> description) {
    std::lock_guard lock(engine_->mutex);
    engine_->description = std::move(description);
}

long URLSession::connectionsOpened() const {
    return engine_->connectionsOpened.load();
}

void URLSession::removeAbandonedDownloads() {
    std::lock_guard lock(downloadFilesMutex());
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(paths::temporary(), error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().rfind(kDownloadFilePrefix, 0) == 0) candidates.push_back(entry->path());
    }
    for (const auto& path : candidates) {
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ELOOP) unlink(path.c_str());  // never one of ours
            continue;
        }
        // A running transfer holds its file's lock; a file nobody holds is abandoned.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
        close(fd);
    }
}

}  // namespace orbis
