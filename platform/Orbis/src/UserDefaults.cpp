#include "Orbis/UserDefaults.hpp"

#include <fcntl.h>
#include <sys/file.h>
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
#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/Paths.hpp"

namespace orbis {
namespace {

namespace fs = std::filesystem;

constexpr auto kCoalesceDelay = std::chrono::milliseconds(50);
constexpr off_t kMaxFileSize = 64 << 20;
constexpr std::string_view kTemporaryInfix = ".tmp-";

// Domain names become file names: keep them to one harmless path component.
std::string fileNameForDomain(std::string_view domain) {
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

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A new temporary file beside `file`, locked until it is renamed or removed
// so that no other process's clean-up takes it; -1 with errno on failure.
int createTemporary(const fs::path& file, std::string& temporary) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        temporary = file.string() + std::string(kTemporaryInfix) + "XXXXXX";
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // Another clean-up may have removed it between creation and lock.
        struct stat opened {
        }, named{};
        const bool locked = ::flock(fd, LOCK_EX) == 0;
        const bool inPlace = ::fstat(fd, &opened) == 0 && ::lstat(temporary.c_str(), &named) == 0 &&
                             opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
        if (locked && inPlace) return fd;
        if (inPlace) ::unlink(temporary.c_str());
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Temporary file in the same folder, synced, renamed over the target while
// still locked, and the folder synced so the rename itself survives a power
// cut.
bool writeAtomically(const fs::path& file, const bedrock::Data& bytes, std::string& error) {
    std::string temporary;
    const int fd = createTemporary(file, temporary);
    if (fd < 0) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    if (!ok) error = std::string("cannot write: ") + std::strerror(errno);
    if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
        ok = false;
        error = std::string("cannot replace the file: ") + std::strerror(errno);
    }
    if (!ok) ::unlink(temporary.c_str());
    ::close(fd);
    if (!ok) return false;
    if (const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// Leftovers of writes cut short by a crash: the temporary files no writer
// holds locked (a writer in another process keeps its own).
void removeTemporaryFiles(const fs::path& file) {
    const std::string prefix = file.filename().string() + std::string(kTemporaryInfix);
    std::error_code error;
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error)) {
        if (!it->path().filename().string().starts_with(prefix)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ELOOP) ::unlink(it->path().c_str());
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
        ::close(fd);
    }
}

// Reads the file into `values`. Answers "" when it was read or does not
// exist, else what is wrong with it.
std::string readDomainFile(const fs::path& file, bedrock::Dictionary& values) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? "" : std::strerror(errno);
    struct stat info {};
    std::string bytes;
    std::string problem;
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (info.st_size > kMaxFileSize) {
        problem = "file too large";
    } else {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done != bytes.size()) problem = "short read";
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

struct UserDefaults::Store {
    Store(fs::path file, std::string domain) : domain(std::move(domain)), file(std::move(file)) { load(); }

    ~Store() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (writer.joinable()) writer.join();
        flush();
    }

    // Called with `mutex` held after every change.
    void noteChange() {
        ++version;
        if (!writer.joinable()) writer = std::thread([this] { writerLoop(); });
        changed.notify_all();
    }

    bool flush() {
        std::lock_guard writing(writeMutex);
        bedrock::Dictionary snapshot;
        std::uint64_t snapshotVersion;
        {
            std::lock_guard lock(mutex);
            if (version == saved) return true;
            attempted = version;
            if (!persist) return false;
            snapshot = values;
            snapshotVersion = version;
        }
        std::string error;
        bool ok = false;
        try {
            ok = writeAtomically(file, bedrock::plist::serialize(snapshot, bedrock::plist::Format::binary), error);
        } catch (const bedrock::FormatError& e) {
            error = e.what();
        }
        std::lock_guard lock(mutex);
        if (ok) {
            saved = std::max(saved, snapshotVersion);
        } else if (!failing) {
            std::fprintf(stderr, "orbis: user defaults %s: %s: %s\n", domain.c_str(), file.c_str(), error.c_str());
        }
        failing = !ok;
        return ok;
    }

    void reset() {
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
        static const bool exitHook = std::atexit([] { flushAll(); }) == 0;
        (void)exitHook;
        for (auto it = shared.stores.begin(); it != shared.stores.end();)
            it = it->second.expired() ? shared.stores.erase(it) : std::next(it);
        auto& slot = shared.stores[file.string()];
        std::shared_ptr<Store> store = slot.lock();
        if (!store) {
            store = std::make_shared<Store>(std::move(file), std::move(domain));
            slot = store;
        }
        return store;
    }

    static bool flushAll() {
        std::vector<std::shared_ptr<Store>> live;
        {
            std::lock_guard lock(registry().mutex);
            for (auto& [path, store] : registry().stores)
                if (auto strong = store.lock()) live.push_back(std::move(strong));
        }
        bool ok = true;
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
        removeTemporaryFiles(file);
        const std::string problem = readDomainFile(file, values);
        if (problem.empty()) return;
        values.clear();
        fs::path aside = file;
        aside += ".corrupt-" + utcTimestamp();
        for (int n = 1; fs::exists(aside); ++n) {
            aside = file;
            aside += ".corrupt-" + utcTimestamp() + "-" + std::to_string(n);
        }
        if (::rename(file.c_str(), aside.c_str()) == 0) {
            std::fprintf(stderr, "orbis: user defaults %s: cannot read %s (%s); moved aside to %s, starting empty\n",
                         domain.c_str(), file.c_str(), problem.c_str(), aside.c_str());
        } else {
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
            changed.wait(lock, [&] { return stopping || version != attempted; });
            if (stopping) return;
            changed.wait_for(lock, kCoalesceDelay, [&] { return stopping; });
            if (stopping) return;  // the destructor writes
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

void UserDefaults::resetForTests() {
    store_->reset();
}

}  // namespace orbis
