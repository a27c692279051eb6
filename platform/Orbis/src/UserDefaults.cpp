/*
 * Keeps key-value settings per domain in binary plist files, held in memory and written back
 * shortly after a change. Instances opened on the same path share one store, found through a
 * process-wide registry of weak references. Reads copy values out under the store's mutex; changes
 * bump a version number and wake a writer thread, which waits briefly and then writes a snapshot.
 * Destroying an instance, synchronizing or exiting normally flushes too. One reserved key is
 * answered from the managed configuration, when the instance has one, and cannot be changed here.
 */
#include "Orbis/UserDefaults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "BedrockValue/TextFormats.hpp"
#include "Orbis/Bundle.hpp"
#include "Orbis/DurableFile.hpp"
#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/Paths.hpp"

namespace orbis {
namespace {

namespace fs = std::filesystem;

constexpr auto kCoalesceDelay = std::chrono::milliseconds(50);
constexpr off_t kMaxFileSize = 64 << 20;

// Domain names become file names: keep them to one harmless path component.
std::string fileNameForDomain(std::string_view domain) {
    // For example "../x" becomes ".._x", and the leading dot then earns an underscore:
    // "_.._x.plist". An empty domain gives "_.plist".
    std::string name;
    for (char c : domain) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        name.push_back(safe ? c : '_');
    }
    if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
    return name + ".plist";
}

std::string utcTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Reads the file into `values`. Answers "" when it was read or does not
// exist, else what is wrong with it.
std::string readDomainFile(const fs::path& file, bedrock::Dictionary& values) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file is a normal first start: `values` stays untouched and no problem is reported.
    if (fd < 0) return errno == ENOENT ? "" : std::strerror(errno);
    struct stat info {};
    std::string bytes;
    std::string problem;
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (info.st_size > kMaxFileSize) {
        problem = "file too large";
    } else {
        bytes = readAt(fd, static_cast<std::size_t>(info.st_size));
        // A file that shrank since fstat yields fewer bytes and must not be parsed as if whole.
        if (bytes.size() != static_cast<std::size_t>(info.st_size)) problem = "short read";
    }
    ::close(fd);
    if (!problem.empty()) return problem;
    try {
        bedrock::Value root = bedrock::plist::parse(std::string_view(bytes));
        auto* dictionary = root.asDictionary();
        if (!dictionary) return "not a dictionary";
        values = std::move(*dictionary);
        return "";
    } catch (const bedrock::FormatError& e) {
        return e.what();
    }
}

bool isManagedKey(std::string_view key) {
    return key == ManagedConfiguration::key;
}

}  // namespace

// Contents and write state of one file. `mutex` guards the values and counters; `writeMutex` is
// taken first wherever both are held. `attempted` tells the writer when there is work, `saved`
// tells flush() whether the disk is behind.
struct UserDefaults::Store {
    Store(fs::path file, std::string domain) : domain(std::move(domain)), file(std::move(file)) { load(); }

    ~Store() {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex so the writer cannot test the flag, miss the notification and
            // then sleep for good.
            stopping = true;
        }
        changed.notify_all();
        // The writer uses this object's members, so it must end first; the flush after it writes
        // whatever the writer left pending.
        if (writer.joinable()) writer.join();
        flush();
    }

    // Called with `mutex` held after every change.
    void noteChange() {
        ++version;
        if (!writer.joinable()) writer = std::thread([this] { writerLoop(); });
        changed.notify_all();
    }

    // Writes the current values if the disk is behind, and answers whether that snapshot was
    // saved. Only the copy is made under `mutex`, so readers and setters are not held up by
    // serializing and disk work.
    bool flush() {
        std::lock_guard writing(writeMutex);
        bedrock::Dictionary snapshot;
        std::uint64_t snapshotVersion;
        {
            std::lock_guard lock(mutex);
            if (version == saved) return true;
            // Set before `persist` is checked and before the write can fail, so the writer goes
            // back to sleep either way.
            attempted = version;
            if (!persist) return false;
            snapshot = values;
            snapshotVersion = version;
        }
        std::string error;
        bool ok = false;
        try {
            const bedrock::Data bytes = bedrock::plist::serialize(snapshot, bedrock::plist::Format::binary);
            const std::error_code written = writeFileDurably(
                file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
            ok = !written;
            if (written) error = "cannot replace the file: " + written.message();
        } catch (const bedrock::FormatError& e) {
            error = e.what();
        }
        std::lock_guard lock(mutex);
        if (ok) {
            // A set may have come in during the write. If version 5 was written and `version` is
            // now 6, `saved` becomes 5, so the next flush still writes.
            saved = std::max(saved, snapshotVersion);
        } else if (!failing) {
            std::fprintf(stderr, "orbis: user defaults %s: %s: %s\n", domain.c_str(), file.c_str(), error.c_str());
        }
        failing = !ok;
        return ok;
    }

    void reset() {
        // Waits out a running write, which could otherwise put the file back after it is removed
        // here.
        std::lock_guard writing(writeMutex);
        std::lock_guard lock(mutex);
        values.clear();
        ++version;
        saved = attempted = version;
        persist = true;
        failing = false;
        std::error_code ignored;
        fs::remove(file, ignored);
    }

    const std::string domain;
    const fs::path file;

    std::mutex mutex;
    bedrock::Dictionary values;
    std::uint64_t version = 0;    // bumped by every change
    std::uint64_t attempted = 0;  // last version a write was tried for
    std::uint64_t saved = 0;      // last version on disk
    bool persist = true;          // false while an unreadable file could not be moved aside
    bool failing = false;         // the last write failed (logged once per run of failures)
    bool stopping = false;
    std::condition_variable changed;
    std::thread writer;

    std::mutex writeMutex;  // one write at a time, snapshots in version order

    // One store per file in the process, written at normal exit.
    static std::shared_ptr<Store> open(fs::path file, std::string domain) {
        auto& shared = registry();
        std::lock_guard lock(shared.mutex);
        // A function-local static registers the hook just once, at the first open. It saves stores
        // still alive at exit, such as the one behind standard(), whose instance is never deleted.
        static const bool exitHook = std::atexit([] { flushAll(); }) == 0;
        (void)exitHook;
        for (auto it = shared.stores.begin(); it != shared.stores.end();)
            it = it->second.expired() ? shared.stores.erase(it) : std::next(it);
        // Keyed by path: if a live store exists for it, that one is returned and the `domain`
        // passed here is dropped.
        auto& slot = shared.stores[file.string()];
        std::shared_ptr<Store> store = slot.lock();
        if (!store) {
            store = std::make_shared<Store>(std::move(file), std::move(domain));
            slot = store;
        }
        return store;
    }

    // Takes strong references under the registry lock, then flushes without it, so open() need not
    // wait for disk writes.
    static bool flushAll() {
        std::vector<std::shared_ptr<Store>> live;
        {
            std::lock_guard lock(registry().mutex);
            for (auto& [path, store] : registry().stores)
                if (auto strong = store.lock()) live.push_back(std::move(strong));
        }
        bool ok = true;
        // flush() stands first so that an earlier failure does not skip the stores after it.
        for (auto& store : live) ok = store->flush() && ok;
        return ok;
    }

private:
    struct Registry {
        std::mutex mutex;
        std::map<std::string, std::weak_ptr<Store>> stores;
    };

    static Registry& registry() {
        static auto* shared = new Registry;  // outlives every exit hook
        return *shared;
    }

    void load() {
        removeAbandonedTemporaries(file);
        const std::string problem = readDomainFile(file, values);
        if (problem.empty()) return;
        values.clear();
        fs::path aside = file;
        aside += ".corrupt-" + utcTimestamp();
        // rename() would replace an existing file, so a free name is sought: first the plain
        // timestamp, then suffixes -1, -2 and on.
        for (int n = 1; fs::exists(aside); ++n) {
            aside = file;
            aside += ".corrupt-" + utcTimestamp() + "-" + std::to_string(n);
        }
        if (::rename(file.c_str(), aside.c_str()) == 0) {
            std::fprintf(stderr, "orbis: user defaults %s: cannot read %s (%s); moved aside to %s, starting empty\n",
                         domain.c_str(), file.c_str(), problem.c_str(), aside.c_str());
        } else {
            // With the bad file still in place, flush() refuses to write, so its contents are not
            // overwritten.
            persist = false;
            std::fprintf(stderr,
                         "orbis: user defaults %s: cannot read %s (%s) nor move it aside (%s); starting empty, "
                         "changes will not be saved\n",
                         domain.c_str(), file.c_str(), problem.c_str(), std::strerror(errno));
        }
    }

    void writerLoop() {
        std::unique_lock lock(mutex);
        for (;;) {
            // Compares with `attempted`, not `saved`, so a failed write is tried again after the
            // next change instead of at once.
            changed.wait(lock, [&] { return stopping || version != attempted; });
            if (stopping) return;
            // Further changes also notify, but only `stopping` ends this wait early. Ten sets in
            // quick succession inside the 50 ms thus cost one write.
            changed.wait_for(lock, kCoalesceDelay, [&] { return stopping; });
            if (stopping) return;  // the destructor writes
            // flush() locks `mutex` itself, after `writeMutex`; holding it here would deadlock.
            lock.unlock();
            flush();
            lock.lock();
        }
    }
};

UserDefaults& UserDefaults::standard() {
    static UserDefaults* standard = [] {
        const std::string domain = Bundle::main().bundleIdentifier().value_or("vitrine");
        return new UserDefaults(paths::preferences(), domain.empty() ? "vitrine" : domain,
                                &ManagedConfiguration::shared());
    }();
    return *standard;
}

UserDefaults::UserDefaults(std::string suiteName) : UserDefaults(paths::preferences(), std::move(suiteName)) {}

UserDefaults::UserDefaults(fs::path folder, std::string domain, const ManagedConfiguration* managed)
    : managed_(managed) {
    std::error_code error;
    // An absolute, normalized path lets spellings such as "/a/./b" and "/a/b" find the same store.
    // Symbolic links are not resolved.
    fs::path file = fs::absolute(folder, error).lexically_normal() / fileNameForDomain(domain);
    store_ = Store::open(std::move(file), std::move(domain));
}

// Writing here, while this instance still holds the store, means a store
// whose last holder is gone has nothing pending: a new store opened on the
// same file then reads everything.
UserDefaults::~UserDefaults() {
    store_->flush();
}

const std::string& UserDefaults::domain() const {
    return store_->domain;
}
const fs::path& UserDefaults::file() const {
    return store_->file;
}

// Looks a key up and returns a copy, which the typed getters below build on. With a managed
// configuration attached, the managed key never falls back to a stored value.
std::optional<bedrock::Value> UserDefaults::object(std::string_view key) const {
    if (managed_ && isManagedKey(key)) {
        if (auto configuration = managed_->current()) return bedrock::Value(std::move(*configuration));
        return std::nullopt;
    }
    std::lock_guard lock(store_->mutex);
    if (const bedrock::Value* value = store_->values.find(key)) return *value;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto value = object(key);
    // `value` is this call's own copy, so its text can be moved out without touching the store.
    if (auto* text = value ? value->asText() : nullptr) return std::move(*text);
    return std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
    auto value = object(key);
    return value ? value->asInteger() : std::nullopt;
}

std::optional<double> UserDefaults::real(std::string_view key) const {
    auto value = object(key);
    return value ? value->asReal() : std::nullopt;
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    auto value = object(key);
    return value ? value->asBool() : std::nullopt;
}

std::optional<bedrock::Data> UserDefaults::data(std::string_view key) const {
    auto value = object(key);
    if (auto* bytes = value ? value->asData() : nullptr) return std::move(*bytes);
    return std::nullopt;
}

std::optional<bedrock::Date> UserDefaults::date(std::string_view key) const {
    auto value = object(key);
    return value ? value->asDate() : std::nullopt;
}

std::optional<bedrock::Array> UserDefaults::array(std::string_view key) const {
    auto value = object(key);
    if (auto* items = value ? value->asArray() : nullptr) return std::move(*items);
    return std::nullopt;
}

std::optional<bedrock::Dictionary> UserDefaults::dictionary(std::string_view key) const {
    auto value = object(key);
    if (auto* entries = value ? value->asDictionary() : nullptr) return std::move(*entries);
    return std::nullopt;
}

// Stores a value; null means remove. A FormatError from the trial serialization reaches the caller
// before the store has been touched.
void UserDefaults::set(std::string_view key, bedrock::Value value) {
    if (value.isNull()) return removeObject(key);
    if (managed_ && isManagedKey(key)) {
        std::fprintf(stderr, "orbis: user defaults: the managed app configuration is read-only; set ignored\n");
        return;
    }
    // Refuse what could never be written, before it blocks every later write.
    bedrock::Dictionary probe;
    probe.set(std::string(key), value);
    (void)bedrock::plist::serialize(probe, bedrock::plist::Format::binary);

    std::lock_guard lock(store_->mutex);
    // The same value again changes nothing on disk: no write for it.
    if (const bedrock::Value* current = store_->values.find(key); current && *current == value) return;
    store_->values.set(std::string(key), std::move(value));
    store_->noteChange();
}

void UserDefaults::removeObject(std::string_view key) {
    if (managed_ && isManagedKey(key)) {
        std::fprintf(stderr, "orbis: user defaults: the managed app configuration is read-only; remove ignored\n");
        return;
    }
    std::lock_guard lock(store_->mutex);
    if (store_->values.erase(key)) store_->noteChange();
}

bedrock::Dictionary UserDefaults::dictionaryRepresentation() const {
    bedrock::Dictionary all;
    {
        std::lock_guard lock(store_->mutex);
        all = store_->values;
    }
    if (managed_) {
        // A stored entry under the managed key is hidden even when no configuration is current, to
        // match object().
        all.erase(ManagedConfiguration::key);
        if (auto configuration = managed_->current())
            all.set(std::string(ManagedConfiguration::key), std::move(*configuration));
    }
    return all;
}

bool UserDefaults::synchronize() {
    return store_->flush();
}

bool UserDefaults::synchronizeAll() {
    return Store::flushAll();
}

// Empties the shared store, so each instance on the same file sees it.
void UserDefaults::resetForTests() {
    store_->reset();
}

}  // namespace orbis
