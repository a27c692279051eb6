// The download manager: one video download at a time, its file stored in the
// content folder and recorded in the object store.
#include "Vitrine/ContentManagement/DownloadManager.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>
#include <utility>

#include "Bedrock/Digest.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/DurableFile.hpp"
#include "Orbis/HTTPURLResponse.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/URLSession.hpp"
#include "Orbis/UUID.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Vitrine/ContentManagement/ContentNotifications.hpp"
#include "Vitrine/ContentManagement/ContentUtilities.hpp"
#include "Vitrine/ContentManagement/StoreManager.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Models/VideoFile.hpp"
#include "Vitrine/Utilities/Coding.hpp"

namespace vitrine {

namespace {

// A file record is one address with one hash: two records of one address
// are two downloads.
struct DownloadKey {
    orbis::URL sourceURL;
    std::optional<std::string> sha256Hash;
    // The map needs a strict order over both fields. An empty optional sorts before any hash, so a
    // download without a hash has a place of its own beside one of the same address with a hash.
    friend bool operator<(const DownloadKey& a, const DownloadKey& b) {
        return std::tie(a.sourceURL, a.sha256Hash) < std::tie(b.sourceURL, b.sha256Hash);
    }
};

// Holds copies of what the later steps need, so the transfer and its checks never touch the
// managed object; only store goes back to it, through fileID. The callbacks know just their task,
// so taskIdentifer is how they find their record.
struct DownloadRecord {
    orbis::URL sourceURL;
    std::optional<std::string> videoItemID;
    std::uint64_t taskIdentifer = 0;
    std::shared_ptr<orbis::URLSessionTask> task;
    // Settled when the download starts and used again when the file is copied into place.
    std::string fileName;
    std::optional<std::string> sha256Hash;
    stowage::ManagedObjectID fileID;  // the record the download was started for
};

// An open descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    // The source is left with -1, so exactly one of the two closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Closes the descriptor held so far before taking the new one. openContentFolder relies on
    // this: each step down closes the folder above it.
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The folders from the data root to the content folder.
constexpr const char* contentFolderPath[] = {"Library", "Application Support", "ScreensaverContent"};

// Where the content folder lies; nothing on disk is touched.
std::filesystem::path contentFolderLocation() {
    std::filesystem::path folder = orbis::paths::dataRoot();
    for (const char* name : contentFolderPath) folder /= name;
    return folder;
}

// The content folder, opened from the data root one folder at a time and
// made where missing. A folder on the way that is a symbolic link is refused:
// downloads would land wherever it points.
Descriptor openContentFolder() {
    std::filesystem::path path = orbis::paths::dataRoot();
    auto failure = [&](const std::string& what) {
        return std::runtime_error("Cannot open the content folder: " + what);
    };
    // The data root is opened without O_NOFOLLOW and may itself be reached through a link; the
    // refusal of links starts with the folders below it.
    Descriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) throw failure("\"" + path.string() + "\": " + std::strerror(errno));
    for (const char* name : contentFolderPath) {
        // The path serves the error messages only. The calls below use the open descriptor and the
        // bare name, so renaming a parent meanwhile cannot lead them elsewhere.
        path /= name;
        // EEXIST is the usual case of a folder made earlier. It also comes up when a file or link
        // has the name, which the openat below then rejects. New folders are open to the owner
        // alone.
        if (mkdirat(folder.get(), name, 0700) != 0 && errno != EEXIST)
            throw failure("\"" + path.string() + "\" cannot be made: " + std::strerror(errno));
        Descriptor next(openat(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            // errno is saved because fstatat may overwrite it. That call looks at the name itself
            // and not at its target, so a link can be reported as such instead of by a vague
            // system message.
            const int code = errno;
            struct stat status {};
            if (fstatat(folder.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
                throw failure("\"" + path.string() + "\" is a symbolic link.");
            throw failure("\"" + path.string() + "\": " + std::strerror(code));
        }
        folder = std::move(next);
    }
    return folder;
}

// Copies the open file `source` (from its start) to `temporary` in `folder`
// (made new, locked while it exists) and, once it is on the disk, renames it
// over `destination` there: a failed copy leaves the destination as it was and
// nothing behind.
// Nothing on the way follows a link.
std::error_code copyOver(const Descriptor& source, const Descriptor& folder, const std::string& temporary,
                         const std::string& destination) {
    // Reads errno at the moment it is called, so it must directly follow the call that failed.
    auto failure = [] { return std::error_code(errno, std::generic_category()); };
    // O_EXCL makes an existing file of this name an error instead of writing into it.
    Descriptor out(openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return failure();
    flock(out.get(), LOCK_EX | LOCK_NB);  // held until closed: the start-up sweep leaves it alone
    std::error_code error;
    struct stat status {};
    if (fstat(source.get(), &status) != 0) error = failure();
    // sendfile reads at this offset and moves it along, leaving the position of the source
    // descriptor alone. That is why the copy starts at the beginning whatever was read before.
    off_t offset = 0;
    for (off_t left = status.st_size; !error && left > 0;) {
        // Sends at most 1 GiB at a time. sendfile may send less than asked, so the loop counts
        // down by what was really sent: 2.5 GiB takes at least three rounds.
        ssize_t sent =
            sendfile(out.get(), source.get(), &offset, static_cast<std::size_t>(std::min<off_t>(left, 1 << 30)));
        // A signal interrupted the call before anything was sent; the same range is asked for
        // again.
        if (sent < 0 && errno == EINTR) continue;
        // Zero means that the source ended before the size fstat gave. errno says nothing in that
        // case, so io_error is used, and the loop cannot spin forever.
        if (sent <= 0) {
            error = sent < 0 ? failure() : std::make_error_code(std::errc::io_error);
            break;
        }
        left -= sent;
    }
    // The old destination is replaced here and not before, so readers see either the old file or
    // the complete new one.
    if (!error) error = orbis::renameDurablyAt(folder.get(), out.get(), temporary, destination);
    if (error) unlinkat(folder.get(), temporary.c_str(), 0);
    return error;
}

// Removes the partial copies in the content folder ("." name "." id ".part")
// that no running copy holds: those of a process that ended mid-copy.
void removeAbandonedParts(const Descriptor& folder) {
    // Names are gathered first and removed after the listing is closed, because readdir makes no
    // promise about entries while the folder changes.
    std::vector<std::string> parts;
    // closedir also closes the descriptor it was given, so it gets a duplicate and folder stays
    // usable for the removals below.
    if (DIR* listing = fdopendir(dup(folder.get()))) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            // The length rule asks for at least one character between the leading dot and ".part":
            // ".a.part" has 7 characters and qualifies, "..part" has 6 and does not.
            if (name.size() > 6 && name.front() == '.' && name.ends_with(".part")) parts.push_back(name);
        }
        closedir(listing);
    }
    for (const auto& part : parts) {
        // O_NONBLOCK keeps the open from waiting forever if the name belongs to a named pipe.
        Descriptor fd(openat(folder.get(), part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) {
            // ELOOP is what O_NOFOLLOW gives for a symbolic link. unlinkat removes the link itself
            // and leaves its target alone.
            if (errno == ELOOP) unlinkat(folder.get(), part.c_str(), 0);
            continue;
        }
        // copyOver holds this lock for as long as it writes, in whichever process it runs. Getting
        // it without waiting therefore shows that no copy is at work on the part. The lock goes
        // with the descriptor at the end of the round.
        if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) unlinkat(folder.get(), part.c_str(), 0);
    }
}

std::string reasonPhrase(int status) {
    // A constant table: a download that ends while the process exits still
    // finds it (a static map would already be destroyed).
    struct Phrase {
        int status;
        const char* text;
    };
    static constexpr Phrase phrases[] = {{400, "bad request"},
                                         {401, "unauthorized"},
                                         {402, "payment required"},
                                         {403, "forbidden"},
                                         {404, "not found"},
                                         {405, "method not allowed"},
                                         {406, "unacceptable"},
                                         {407, "proxy authentication required"},
                                         {408, "request timed out"},
                                         {409, "conflict"},
                                         {410, "no longer exists"},
                                         {411, "length required"},
                                         {412, "precondition failed"},
                                         {413, "request too large"},
                                         {414, "requested URL too long"},
                                         {415, "unsupported media type"},
                                         {416, "requested range not satisfiable"},
                                         {417, "expectation failed"},
                                         {429, "too many requests"},
                                         {500, "internal server error"},
                                         {501, "unimplemented"},
                                         {502, "bad gateway"},
                                         {503, "service unavailable"},
                                         {504, "gateway timed out"},
                                         {505, "HTTP version not supported"}};
    for (const Phrase& phrase : phrases) {
        if (phrase.status == status) return phrase.text;
    }
    // Codes missing from the table get a general phrase: 418 becomes "client error" and 599
    // "server error". Callers pass 400 and above, so smaller codes need no wording.
    return status < 500 ? "client error" : "server error";
}

// Brings a catalog's hash to the form it is compared in, since hex digits may be written in either
// case.
std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bedrock::Value textOrNull(const std::optional<std::string>& text) {
    return text ? bedrock::Value(*text) : bedrock::Value();
}

}  // namespace

// Lives apart from the manager, so that callbacks can hold it weakly and stop when it is gone. A
// download passes from downloadFile to finished on the checks queue, and from there to failed or
// store. The mutex guards the table and the error. It is not recursive, so nothing that locks it
// may be called while it is held.
struct DownloadManager::State : std::enable_shared_from_this<DownloadManager::State> {
    mutable std::mutex mutex;
    // An entry stays from before the transfer starts until it is forgotten, thus also while the
    // file is checked, copied and stored. As long as it is there, downloadFile refuses the same
    // address and hash.
    std::map<DownloadKey, DownloadRecord> ongoingDownloads;
    std::optional<DisplayableError> displayError;
    std::shared_ptr<orbis::URLSession> session;
    // Finished transfers are checked and stored here, one after the other in
    // the order they finished: hashing and copying a large video on the
    // session's own queue would hold up its other transfers.
    orbis::DispatchQueue checks{"com.kelda.vzr.vitrine.downloads.checks"};
    orbis::NotificationCenter::ObserverToken itemObserver;
    orbis::NotificationCenter::ObserverToken assetObserver;

    // Every assignment posts, also one that keeps the value.
    void setDisplayError(std::optional<DisplayableError> error) {
        // Read before the error is moved into the state. The notification goes out after the lock
        // is released, so an observer may call displayError() without a deadlock.
        bool present = error.has_value();
        {
            std::lock_guard lock(mutex);
            displayError = std::move(error);
        }
        orbis::NotificationCenter::defaultCenter().post(present ? VideoDownloadErrored : VideoErrorCleared);
    }

    // The recorded download of the task; call with the mutex held.
    std::map<DownloadKey, DownloadRecord>::iterator find(std::uint64_t taskIdentifier) {
        // The table is ordered by address and hash, not by task, so this looks at the entries one
        // by one.
        return std::find_if(ongoingDownloads.begin(), ongoingDownloads.end(),
                            [&](const auto& entry) { return entry.second.taskIdentifer == taskIdentifier; });
    }

    // Forgets the task's download while it is still recorded.
    void forget(std::uint64_t taskIdentifier) {
        // Goes by task and not by address: a late callback of a canceled task thus cannot remove a
        // newer download of the same file. A task no longer recorded is ignored.
        std::lock_guard lock(mutex);
        if (auto found = find(taskIdentifier); found != ongoingDownloads.end()) ongoingDownloads.erase(found);
    }

    // Returns a copy, which stays valid after the lock is released even if the entry is erased
    // meanwhile.
    std::optional<DownloadRecord> record(std::uint64_t taskIdentifier) {
        std::lock_guard lock(mutex);
        auto found = find(taskIdentifier);
        if (found == ongoingDownloads.end()) return std::nullopt;
        return found->second;
    }

    // The failure is announced on the main queue, and the download is
    // forgotten there after the observers it queued (the content manager's
    // back-off), so no request for it slips in before they have run; a main
    // queue item queued after those observers runs after the forgetting.
    void failed(std::uint64_t taskIdentifier, DisplayableError error) {
        // Held weakly, so that an error waiting on the main queue does not keep the state alive;
        // if it is gone by then, nothing is announced.
        std::weak_ptr<State> weak = shared_from_this();
        orbis::DispatchQueue::main().async([weak, taskIdentifier, error = std::move(error)]() mutable {
            auto state = weak.lock();
            if (!state) return;
            state->setDisplayError(std::move(error));
            orbis::DispatchQueue::main().async([weak, taskIdentifier] {
                if (auto state = weak.lock()) state->forget(taskIdentifier);
            });
        });
    }

    void progressed(const std::shared_ptr<orbis::URLSessionTask>& task,
                    const orbis::URLSessionTask::Progress& progress);
    // `file` is the downloaded file, open (none when there is no file).
    void finished(const std::shared_ptr<orbis::URLSessionTask>& task, const Descriptor* file,
                  const orbis::URLResponsePtr& response, const std::optional<orbis::URLError>& error);
    void store(const std::shared_ptr<orbis::URLSessionTask>& task, const DownloadRecord& record,
               const std::filesystem::path& destination);
};

DownloadManager& DownloadManager::shared() {
    // Allocated and never deleted, so it is still there for callbacks that run while the process
    // exits.
    static DownloadManager* instance = new DownloadManager();
    return *instance;
}

// Sweeps up old partial copies before this manager has started any. A content folder that cannot
// be opened is only logged: the manager still comes up, and each download tries the folder again.
DownloadManager::DownloadManager() : state_(std::make_shared<State>()) {
    try {
        removeAbandonedParts(openContentFolder());
    } catch (const std::exception& error) {
        logger().error(error, "Error getting content folder path.");
    }
    std::weak_ptr<State> weak = state_;
    // Choosing another item or asset clears the error shown. The state owns the observer tokens,
    // so the handler holds it weakly rather than tie the state to its own observers.
    auto clear = [weak](const orbis::Notification&) {
        if (auto state = weak.lock()) state->setDisplayError(std::nullopt);
    };
    auto& center = orbis::NotificationCenter::defaultCenter();
    state_->itemObserver = center.addObserver(SelectedItemDidChange, nullptr, std::nullopt, clear);
    state_->assetObserver = center.addObserver(SelectedAssetDidChange, nullptr, std::nullopt, clear);
}

DownloadManager::~DownloadManager() = default;

std::optional<DownloadManager::DisplayableError> DownloadManager::displayError() const {
    std::lock_guard lock(state_->mutex);
    return state_->displayError;
}

std::filesystem::path DownloadManager::contentFolder() {
    // Called for its effect: it makes missing folders and throws if one of them is a link or
    // cannot be opened. The descriptor closes at once and the caller gets the path.
    openContentFolder();
    return contentFolderLocation();
}

// Returns true only when a file was really removed. Accepts just the form that store writes into a
// record, a relative URL of the three content folders and one name: four components such as
// Library, Application Support, ScreensaverContent, clip.mov.
bool DownloadManager::removeStoredFile(const orbis::URL& fileRelativeURL) {
    // An address with a scheme or host is not relative to the data root, whatever its path says.
    if (fileRelativeURL.scheme() || fileRelativeURL.hasAuthority()) return false;
    const std::vector<std::string> components = fileRelativeURL.pathComponents();
    if (components.size() != std::size(contentFolderPath) + 1 ||
        !std::equal(std::begin(contentFolderPath), std::end(contentFolderPath), components.begin()))
        return false;
    const std::string& name = components.back();
    // Components may have been unescaped, so a slash or a NUL can turn up inside a name. A slash
    // would lead to another folder, and c_str() ends at a NUL, so a different file would be meant.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    try {
        Descriptor folder = openContentFolder();
        if (unlinkat(folder.get(), name.c_str(), 0) != 0) {
            // A file that is already gone is no error and is not logged, but the result is still
            // false because nothing was removed.
            if (errno == ENOENT) return false;
            logger().error(std::system_error(errno, std::generic_category(), name),
                           "Failed to remove a video file no record names.");
            return false;
        }
    } catch (const std::exception& error) {
        logger().error(error, "Error getting content folder path.");
        return false;
    }
    logger().info("Removed a video file no record names.", bedrock::Dictionary{{"file", name}});
    return true;
}

// Derives the stored name from the last path component. "..my clip.mov" loses the blank, then the
// leading dots, and becomes "myclip.mov".
std::string DownloadManager::safeFileName(const orbis::URL& sourceURL) {
    std::string name;
    for (char c : sourceURL.lastPathComponent()) {
        auto byte = static_cast<unsigned char>(c);
        // Skips blanks, both kinds of slash and control characters. Bytes from 0x80 up are kept,
        // so UTF-8 names survive; the unsigned value is needed for these comparisons.
        if (c == ' ' || c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) continue;
        name += c;
    }
    // Leading dots go, which rules out "." and ".." and keeps such names away from the hidden
    // partial copies that the sweep removes. A name of dots alone becomes empty and ends as
    // "videoFile".
    std::size_t start = name.find_first_not_of('.');
    name = start == std::string::npos ? std::string() : name.substr(start);
    // Cuts at the front because the extension is at the end: a name of 250 bytes loses its first
    // 50.
    if (name.size() > 200) name = name.substr(name.size() - 200);
    return name.empty() ? "videoFile" : name;
}

// Gives the task only while it is transferring. A download whose file is being checked or stored
// still has its entry, but its task no longer runs and nullptr comes back.
std::shared_ptr<orbis::URLSessionTask> DownloadManager::runningTask(const std::shared_ptr<VideoFile>& file) const {
    std::optional<orbis::URL> url = file ? file->sourceURL() : std::nullopt;
    if (!url) return nullptr;
    std::lock_guard lock(state_->mutex);
    auto found = state_->ongoingDownloads.find(DownloadKey{*url, file->sha256Hash()});
    if (found == state_->ongoingDownloads.end()) return nullptr;
    return found->second.task->state() == orbis::URLSessionTask::State::running ? found->second.task : nullptr;
}

// Starts a download and returns its task. nullptr means that nothing was started: there is no
// file, it has no address, or the same address and hash are already in the table.
std::shared_ptr<orbis::URLSessionTask> DownloadManager::downloadFile(const std::shared_ptr<VideoFile>& file) {
    std::optional<orbis::URL> sourceURL = file ? file->sourceURL() : std::nullopt;
    if (!sourceURL) return nullptr;
    const DownloadKey key{*sourceURL, file->sha256Hash()};
    {
        std::lock_guard lock(state_->mutex);
        if (state_->ongoingDownloads.count(key)) return nullptr;
    }
    // Clears the error of an earlier attempt before the new one. setDisplayError takes the mutex
    // itself, so the lock above has to be released first.
    state_->setDisplayError(std::nullopt);

    // The entry is taken out under the lock, but its task is canceled after the lock is released.
    // When the cancellation later arrives in finished, forget finds no entry for that task and
    // leaves the new download alone.
    std::optional<DownloadRecord> evicted;
    {
        std::lock_guard lock(state_->mutex);
        if (static_cast<int>(state_->ongoingDownloads.size()) >= maxNumberOfDownloads) {
            auto oldest = state_->ongoingDownloads.begin();
            evicted = std::move(oldest->second);
            state_->ongoingDownloads.erase(oldest);
        }
    }
    if (evicted) {
        logger().info("Exceeded download limit, canceling old download with ID: " + loggedAddress(evicted->sourceURL));
        evicted->task->cancel();
    }

    // A name another address's record already uses gets a suffix of this address.
    std::string fileName = safeFileName(*sourceURL);
    try {
        // Asks the store and not the disk: a name is taken when a record of another address
        // already names that file. A record of the same address does not count, so a new download
        // of it replaces its own file.
        auto taken = [&](const std::string& name) {
            auto location = relative(orbis::URL::fileURL(contentFolderLocation() / name), dataContainerURL());
            if (!location) return false;
            stowage::FetchRequest request = VideoFile::fetchRequest();
            request.predicate = VideoFileLookupDescriptor{std::nullopt, std::nullopt, location}.predicate();
            for (const auto& object : StoreManager::shared().viewContext()->fetch(request)) {
                auto other = std::dynamic_pointer_cast<VideoFile>(object);
                if (other && other->sourceURL() != sourceURL) return true;
            }
            return false;
        };
        if (taken(fileName)) {
            // Split at the last dot, so that the addition goes before the extension: "clip.mov"
            // gives "clip" and ".mov". A dot in first place does not start an extension.
            std::size_t dot = fileName.rfind('.');
            std::string stem = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
            std::string extension = dot == std::string::npos || dot == 0 ? "" : fileName.substr(dot);
            fileName = stem + "-" +
                       hexString(bedrock::Data(sourceURL->absoluteString().begin(), sourceURL->absoluteString().end()))
                           .substr(0, 12) +
                       extension;
        }
    } catch (const std::exception& error) {
        logger().error(error, "Error getting content folder path.");
    }

    // Made with the first download and then shared by the later ones.
    if (!state_->session)
        state_->session = orbis::URLSession::make(orbis::URLSessionConfiguration::ephemeral(), nullptr,
                                                  orbis::DispatchQueue("com.kelda.vzr.vitrine.downloads"));
    std::weak_ptr<State> weak = state_;
    // The callbacks need the task, which does not exist until downloadTask returns. They share
    // this holder, which is filled right after that and before resume. It is weak, so the task's
    // own callbacks do not keep the task alive.
    auto holder = std::make_shared<std::weak_ptr<orbis::URLSessionTask>>();
    auto task = state_->session->downloadTask(
        orbis::URLRequest(*sourceURL),
        [weak, holder](std::optional<orbis::URL> location, orbis::URLResponsePtr response,
                       std::optional<orbis::URLError> error) {
            auto state = weak.lock();
            auto task = holder->lock();
            if (!state || !task) return;
            // The session removes the file once this returns; the
            // descriptor keeps its bytes for the checks.
            std::shared_ptr<Descriptor> file;
            // If the file cannot be opened, the Descriptor holds -1 but the pointer is not null;
            // fstat then fails in finished and the download is reported as incomplete. The shared
            // pointer is there because the closure must be copyable while a Descriptor can only be
            // moved.
            if (location) file = std::make_shared<Descriptor>(open(location->filePath().c_str(), O_RDONLY | O_CLOEXEC));
            // State and task are captured strongly from here on, so both last until the checks are
            // through.
            state->checks.async(
                [state, task, file, response, error] { state->finished(task, file.get(), response, error); });
        });
    *holder = task;
    // Read once for each download: limits changed later apply from the next one.
    const TransferLimits limits = TransferLimits::current();
    task->setMinimumRate({limits.videoMinimumBytesPerSecond, limits.videoSlowPeriod});
    task->setProgressHandler([weak, holder](const orbis::URLSessionTask::Progress& progress) {
        auto state = weak.lock();
        auto task = holder->lock();
        if (state && task) state->progressed(task, progress);
    });

    // Taken from the managed object now, so the entry keeps the address and hash the transfer was
    // started with even if the record changes meanwhile.
    DownloadRecord record{*sourceURL, file->videoItemID(), task->taskIdentifier(), task,
                          fileName,   file->sha256Hash(),  file->objectID()};
    {
        // Entry and announcement both come before resume. The callbacks thus find their entry, and
        // observers hear of the start before any progress.
        std::lock_guard lock(state_->mutex);
        state_->ongoingDownloads.insert_or_assign(key, record);
    }
    orbis::NotificationCenter::defaultCenter().post(
        VideoDownloadBegan, nullptr,
        bedrock::Dictionary{{"taskIdentifier", static_cast<std::int64_t>(task->taskIdentifier())},
                            {"sourceURL", sourceURL->absoluteString()},
                            {"videoItemID", textOrNull(record.videoItemID)}});
    task->resume();
    logger().info("Beginning download for Asset", bedrock::Dictionary{{"sourceURL", loggedAddress(*sourceURL)}});
    return task;
}

void DownloadManager::State::progressed(const std::shared_ptr<orbis::URLSessionTask>& task,
                                        const orbis::URLSessionTask::Progress& progress) {
    // A fraction only when the total is known and the count within it.
    if (progress.bytesExpectedToReceive <= 0 || progress.bytesReceived < 0 ||
        progress.bytesReceived > progress.bytesExpectedToReceive)
        return;
    // Uses the address first asked for, so observers can match it to the record even after a
    // redirect.
    const orbis::URL& url = task->originalRequest().url();
    // downloadPercent is a fraction between 0 and 1: 512 of 2048 bytes gives 0.25.
    bedrock::Dictionary userInfo{
        {"bytesDownloadedSoFar", progress.bytesReceived},
        {"bytesExpectedToDownload", progress.bytesExpectedToReceive},
        {"downloadPercent", static_cast<double>(static_cast<float>(progress.bytesReceived) /
                                                static_cast<float>(progress.bytesExpectedToReceive))},
        {"sourceURL", url.absoluteString()}};
    // The entry may be gone already if the download was pushed out; the progress is then posted
    // without an item ID.
    if (auto record = this->record(task->taskIdentifier()); record && record->videoItemID)
        userInfo.set("videoItemID", *record->videoItemID);
    orbis::NotificationCenter::defaultCenter().post(VideoProgressWasUpdated, task, std::move(userInfo));
}

// Runs on the checks queue and tests in this order: transfer error, kind of response, status,
// entry, length, hash. Each early return must first call failed or forget. An entry left behind
// would make downloadFile refuse the same address and hash from then on.
void DownloadManager::State::finished(const std::shared_ptr<orbis::URLSessionTask>& task, const Descriptor* file,
                                      const orbis::URLResponsePtr& response,
                                      const std::optional<orbis::URLError>& error) {
    const orbis::URL& url = task->originalRequest().url();
    std::uint64_t identifier = task->taskIdentifier();
    if (error) {
        // A cancellation is wanted, so no error is shown and the entry goes at once instead of by
        // way of the main queue.
        if (error->code() == orbis::URLError::cancelled) {
            logger().info("Download task " + std::to_string(identifier) +
                          " was canceled. Task Info: " + loggedAddress(url));
            forget(identifier);
            return;
        }
        failed(identifier, {"Error Dowloading Video", error->localizedDescription()});
        logger().error(*error, "Video Download Failed.",
                       bedrock::Dictionary{{"taskDebugDescription", loggedAddress(url)}});
        return;
    }
    const orbis::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
    if (!http) {
        logger().error("Response object was not HTTPURLResponse. This should never be the case.");
        forget(identifier);
        return;
    }
    if (http->statusCode() >= 400) {
        std::string message = "Server responded with code " + std::to_string(http->statusCode()) + ", " +
                              reasonPhrase(http->statusCode());
        // The record goes too, so a later request for the same address starts again.
        failed(identifier, {"Error Downloading Video", message});
        logger().error(message);
        return;
    }
    std::optional<DownloadRecord> record = this->record(identifier);
    // No entry means that the download was pushed out while its file waited for the checks; the
    // bytes are dropped without a message.
    if (!record || !file) {
        forget(identifier);
        return;
    }

    struct stat status {};
    // A response without an announced length, or with a negative one, skips the comparison.
    // Otherwise the sizes must be equal: 1000 bytes announced and 900 on disk fails, and so do
    // 1100.
    if (auto expected = http->expectedContentLength();
        fstat(file->get(), &status) != 0 ||
        (expected && *expected >= 0 &&
         static_cast<std::uintmax_t>(*expected) != static_cast<std::uintmax_t>(status.st_size))) {
        failed(identifier, {"Error Downloading Video", "The downloaded file is incomplete."});
        logger().error("Downloaded file is shorter than announced.",
                       bedrock::Dictionary{{"sourceURL", loggedAddress(url)}});
        return;
    }
    // A record without a hash is accepted on its length alone.
    if (record->sha256Hash && !record->sha256Hash->empty()) {
        const std::string expected = lowercased(*record->sha256Hash);
        // Hashes through the open descriptor, the same file that copyOver then copies. The name
        // the session gave it may be gone by now.
        bedrock::Result<bedrock::Data> digest = bedrock::digest::sha256OfFile(file->get());
        // A file that could not be read is reported apart from one with the wrong content, since
        // here the bytes may well be right.
        if (digest.isFailure()) {
            failed(identifier,
                   {"Error Downloading Video", "The downloaded file cannot be checked: " + digest.error().message()});
            logger().error(*digest.error(), "Downloaded file could not be checked against its SHA-256 hash.",
                           bedrock::Dictionary{{"sourceURL", loggedAddress(url)}, {"expectedSHA256", expected}});
            return;
        }
        const std::string found = bedrock::digest::hex(*digest.body());
        if (found != expected) {
            failed(identifier, {"Error Downloading Video",
                                "The downloaded file does not match its checksum: the "
                                "catalog gives " +
                                    expected + ", the file has " + found + "."});
            logger().error("Downloaded file does not match its SHA-256 hash.",
                           bedrock::Dictionary{
                               {"sourceURL", loggedAddress(url)}, {"expectedSHA256", expected}, {"fileSHA256", found}});
            return;
        }
    }

    logger().info("Download Task Finished.", bedrock::Dictionary{{"sourceURL", loggedAddress(url)},
                                                                 {"videoItemID", record->videoItemID.value_or("nil")}});

    // A file that cannot be stored (a full disk, a content folder that is a
    // link) fails the download like a broken transfer: staff see it and the
    // content manager asks again later.
    Descriptor folder;
    // The descriptor is declared outside the try block because copyOver still needs it open
    // afterwards.
    try {
        folder = openContentFolder();
    } catch (const std::exception& failure) {
        logger().error(failure, "Error getting content folder path.");
        failed(identifier, {"Error Dowloading Video", failure.what()});
        return;
    }
    // Copy under a temporary name beside the destination, then rename over it:
    // a failed copy leaves the older file as it was.
    const std::filesystem::path destination = contentFolderLocation() / record->fileName;
    // Gives a name such as ".clip.mov.", an ID and ".part", the pattern removeAbandonedParts looks
    // for; change both together. The new ID keeps a copy apart from leftovers of the same file.
    const std::string temporary = "." + record->fileName + "." + orbis::makeUUIDString() + ".part";
    if (std::error_code copyError = copyOver(*file, folder, temporary, record->fileName)) {
        logger().error(std::system_error(copyError, record->fileName),
                       "Failed to move download file to permanenet location.");
        failed(identifier, {"Error Dowloading Video", copyError.message()});
        return;
    }
    logger().info("Moved downloaded file to " + orbis::URL::fileURL(destination).absoluteString());
    // Comes after the rename, so the record is not pointed at the new file before its bytes are in
    // place.
    store(task, *record, destination);
}

// Writes the file's place into the object store. The entry in the table lasts until the work on
// the context has looked up the record.
void DownloadManager::State::store(const std::shared_ptr<orbis::URLSessionTask>& task, const DownloadRecord& record,
                                   const std::filesystem::path& destination) {
    // Stored relative to the data root, for example "Library/Application
    // Support/ScreensaverContent/clip.mov", so the records stay valid if the root moves.
    auto location = relative(orbis::URL::fileURL(destination), dataContainerURL());
    if (!location) {
        logger().error("Unable to create relative URL from save URL to base of App Support.");
        forget(record.taskIdentifer);
        return;
    }
    bedrock::Dictionary userInfo{{"sourceURL", record.sourceURL.absoluteString()},
                                 {"videoItemID", record.videoItemID.value_or("nil")}};
    std::weak_ptr<State> weak = shared_from_this();
    auto context = StoreManager::shared().viewContext();
    // The record is reached inside perform, on the context's own terms, and not from the checks
    // queue. The closure owns copies of what it uses and holds the state weakly, so the store is
    // updated even if the state is gone.
    context->perform([weak, task, record, location = *location, context, userInfo] {
        // The record the download was started for, not just any of its address.
        std::shared_ptr<VideoFile> file;
        try {
            // An exception from the lookup is treated like a record that was not found.
            file = std::dynamic_pointer_cast<VideoFile>(context->existingObject(record.fileID));
            if (!file && record.fileID.isTemporaryID())  // saved since: found by its address and hash
                file = VideoFile::find(VideoFileLookupDescriptor{record.sha256Hash, record.sourceURL, std::nullopt},
                                       *context);
        } catch (const std::exception&) {
        }
        // The record may have been given another address or hash during the transfer. These bytes
        // then belong to its former content and must not be attached to it.
        if (file && (file->sourceURL() != record.sourceURL || file->sha256Hash() != record.sha256Hash)) file.reset();
        // Stands before the check for a missing record, so the entry is released in both cases and
        // the same download can be asked for again.
        if (auto state = weak.lock()) state->forget(record.taskIdentifer);
        if (!file) {
            logger().error("Couldn't find VideoFile matching download",
                           bedrock::Dictionary{{"sourceURL", loggedAddress(record.sourceURL)}});
            return;
        }
        // Records of the same address with another hash that named this file
        // lost their bytes to this download.
        try {
            stowage::FetchRequest request = VideoFile::fetchRequest();
            // Matches on address and file but leaves the hash open, since the records looked for
            // differ in just that.
            request.predicate = VideoFileLookupDescriptor{std::nullopt, record.sourceURL, location}.predicate();
            for (const auto& object : context->fetch(request)) {
                auto other = std::dynamic_pointer_cast<VideoFile>(object);
                // Without a file they count as not stored, instead of naming bytes that belong to
                // another hash. A failure in this step is logged and does not stop the new file
                // from being recorded.
                if (other && other != file) other->setFileRelativeURL(std::nullopt);
            }
        } catch (const std::exception& error) {
            logger().error(error, "Failed to update video record in OrbisStore");
        }
        file->setFileRelativeURL(location);
        // Announced also when the record already named this file (nothing to save).
        StoreManager::shared().save(context, [task, userInfo](FailableResult<bool> saved) {
            if (saved.isFailure()) {
                logger().error("Failed to update video record in OrbisStore " + saved.error().message());
                return;
            }
            orbis::NotificationCenter::defaultCenter().post(VideoDownloadDidFinish, task, userInfo);
        });
    });
}

}  // namespace vitrine
