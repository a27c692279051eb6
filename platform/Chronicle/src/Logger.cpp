#include "Chronicle/Logger.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "Chronicle/ErrorLoggable.hpp"
#include "EntryContext.hpp"
#include "LogStore.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UUID.hpp"
#include "TextCut.hpp"

namespace chronicle {
namespace {

std::atomic<bool> stackTraceSwitch{false};

// A kiosk plays its loop all day: debug entries (several per loop) would
// push the week's errors out of the log, so they are kept only when asked for.
LogLevel levelFromEnvironment() {
    const char* text = std::getenv("VITRINE_LOG_LEVEL");
    if (text == nullptr) return LogLevel::info;
    return logLevelFromRawValue(text).value_or(LogLevel::info);
}

std::atomic<LogLevel>& minimumLevelSetting() {
    static std::atomic<LogLevel> level{levelFromEnvironment()};
    return level;
}

int lineNumber(const std::source_location& where) {
    return static_cast<int>(where.line());
}

// Texts are cut here past the bound, with a note of how much: the writer
// scans what is left (a secret across the bound whole) and cuts it to the
// bound after (see redactSecrets).
static_assert(Logger::maximumTextBytes == detail::kMaximumTextBytes &&
              Logger::scanMarginBytes == detail::kScanMarginBytes);
constexpr std::size_t kCutAt = Logger::maximumTextBytes + Logger::scanMarginBytes;

// What each value counts besides its text, so that many small ones are bounded too.
constexpr std::size_t kValueBytes = 8;

// `text` cut at byte `at` (at a character's start), with a note of how much.
std::string cut(std::string_view text, std::size_t at) {
    const std::size_t keep = detail::characterStart(text, at);
    return std::string(text.substr(0, keep)) + detail::cutNote(text.size() - keep);
}

// The bytes of the texts and keys in `value`.
std::size_t textBytes(const bedrock::Value& value) {
    if (const std::string* text = value.asText()) return text->size();
    if (const bedrock::Data* data = value.asData()) return data->size();
    std::size_t bytes = 0;
    if (const bedrock::Array* array = value.asArray())
        for (const bedrock::Value& element : *array) bytes += textBytes(element);
    if (const bedrock::Dictionary* dictionary = value.asDictionary())
        for (const auto& [key, member] : *dictionary) bytes += key.size() + textBytes(member);
    return bytes;
}

// The note that stands for the items of an array or dictionary past the entry's bound.
std::string cutItemsNote(std::size_t items, std::size_t bytes) {
    return "…<cut, " + std::to_string(items) + " items, " + std::to_string(bytes) + " bytes>";
}

// The room an entry's texts have (Logger::maximumEntryBytes), taken in the
// order they are fitted. Each text keeps at most kCutAt bytes, and no more
// than the room left; an array or dictionary keeps its items while there is
// room for them, and one note stands for the rest.
class Room {
public:
    void fit(std::string& text) {
        if (std::optional<std::string> shorter = fitted(text)) text = std::move(*shorter);
    }

    void fit(bedrock::Value& value) {
        if (const std::string* text = value.asText()) {
            if (std::optional<std::string> shorter = fitted(*text)) value = bedrock::Value(std::move(*shorter));
        } else if (const bedrock::Data* data = value.asData()) {
            const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
            if (std::optional<std::string> shorter = fitted(bytes))
                value = bedrock::Value(bedrock::Data(shorter->begin(), shorter->end()));
        } else if (bedrock::Array* array = value.asArray()) {
            for (std::size_t i = 0; i < array->size(); ++i) {
                if (left_ < kValueBytes) {
                    std::size_t bytes = 0;
                    for (std::size_t k = i; k < array->size(); ++k) bytes += textBytes((*array)[k]);
                    const std::size_t items = array->size() - i;
                    array->resize(i);
                    array->emplace_back(cutItemsNote(items, bytes));
                    return;
                }
                left_ -= kValueBytes;
                fit((*array)[i]);
            }
        } else if (bedrock::Dictionary* dictionary = value.asDictionary()) {
            fit(*dictionary);
        }
    }

    void fit(bedrock::Dictionary& dictionary) {
        // Keys too: a key past the bound is cut, and one past the room goes
        // with the rest of the items.
        std::vector<bedrock::Dictionary::Entry> members;
        std::size_t fitting = 0;
        bool changed = false;
        for (auto& [key, member] : dictionary) {
            const std::size_t keyBytes = std::min(key.size(), kCutAt);
            if (left_ < kValueBytes + keyBytes) {
                changed = true;
                break;
            }
            left_ -= kValueBytes + keyBytes;
            if (key.size() > kCutAt) changed = true;
            fit(member);
            ++fitting;
        }
        if (!changed) return;
        members.reserve(fitting + 1);
        std::size_t items = 0;
        std::size_t bytes = 0;
        for (auto& [key, member] : dictionary) {
            if (members.size() < fitting) {
                members.emplace_back(key.size() > kCutAt ? cut(key, kCutAt) : key, std::move(member));
            } else {
                ++items;
                bytes += key.size() + textBytes(member);
            }
        }
        if (items > 0) members.emplace_back("…<cut>", cutItemsNote(items, bytes));
        dictionary = detail::withDistinctKeys(std::move(members));
    }

    void fit(std::optional<bedrock::Dictionary>& info) {
        if (info) fit(*info);
    }

private:
    // `text` within its bound and the room left, or nullopt when it fits whole.
    std::optional<std::string> fitted(std::string_view text) {
        const std::size_t at = std::min(kCutAt, left_);
        if (text.size() <= at) {
            left_ -= text.size();
            return std::nullopt;
        }
        std::string shorter = cut(text, at);
        left_ -= std::min(left_, shorter.size());
        return shorter;
    }

    std::size_t left_ = Logger::maximumEntryBytes;
};

// Every text of the entry within the bound, and all of them within the
// entry's, so that no entry costs the writer (and its secret scan) more than
// a stated time. Its own short texts first, its stack trace last.
void bound(LogEntry& entry) {
    Room room;
    for (std::string* text :
         {&entry.identifier, &entry.module, &entry.text, &entry.file, &entry.function, &entry.thread})
        room.fit(*text);
    if (entry.category) room.fit(entry.category->name);
    room.fit(entry.userInfo);
    room.fit(entry.errorInfo);
    room.fit(entry.stackTrace);
}

}  // namespace

bool shouldLogStackTrace() {
    return stackTraceSwitch.load(std::memory_order_relaxed);
}
void setShouldLogStackTrace(bool enabled) {
    stackTraceSwitch.store(enabled, std::memory_order_relaxed);
}

Logger::Logger(std::string module, Validator onValidate)
    : module_(std::move(module)), onValidate_(std::move(onValidate)) {}

void Logger::debug(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
                   Location where, bool shouldLogStackTrace) const {
    record(LogLevel::debug, std::move(text), std::move(userInfo), std::move(category), where.file_name(),
           where.function_name(), lineNumber(where), shouldLogStackTrace);
}

void Logger::debug(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
                   std::string_view file, std::string_view function, int line, bool shouldLogStackTrace) const {
    record(LogLevel::debug, std::move(text), std::move(userInfo), std::move(category), file, function, line,
           shouldLogStackTrace);
}

void Logger::info(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
                  Location where, bool shouldLogStackTrace) const {
    record(LogLevel::info, std::move(text), std::move(userInfo), std::move(category), where.file_name(),
           where.function_name(), lineNumber(where), shouldLogStackTrace);
}

void Logger::info(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
                  std::string_view file, std::string_view function, int line, bool shouldLogStackTrace) const {
    record(LogLevel::info, std::move(text), std::move(userInfo), std::move(category), file, function, line,
           shouldLogStackTrace);
}

void Logger::error(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
                   Location where, bool shouldLogStackTrace) const {
    record(LogLevel::error, std::move(text), std::move(userInfo), std::move(category), where.file_name(),
           where.function_name(), lineNumber(where), shouldLogStackTrace);
}

void Logger::error(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
                   std::string_view file, std::string_view function, int line, bool shouldLogStackTrace) const {
    record(LogLevel::error, std::move(text), std::move(userInfo), std::move(category), file, function, line,
           shouldLogStackTrace);
}

void Logger::fault(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
                   Location where, bool shouldLogStackTrace) const {
    record(LogLevel::fault, std::move(text), std::move(userInfo), std::move(category), where.file_name(),
           where.function_name(), lineNumber(where), shouldLogStackTrace);
}

void Logger::fault(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
                   std::string_view file, std::string_view function, int line, bool shouldLogStackTrace) const {
    record(LogLevel::fault, std::move(text), std::move(userInfo), std::move(category), file, function, line,
           shouldLogStackTrace);
}

void Logger::error(const std::exception& error, std::string message, std::optional<Dictionary> userInfo,
                   std::optional<LogCategory> category, Location where) const {
    std::optional<Dictionary> errorInfo;
    try {
        message += ' ';
        message += error.what();
        errorInfo = createLogInfoDictionary(error);
    } catch (...) {
        return;  // out of memory: logging never fails the caller
    }
    record(LogLevel::error, std::move(message), std::move(userInfo), std::move(category), where.file_name(),
           where.function_name(), lineNumber(where), chronicle::shouldLogStackTrace(), std::move(errorInfo));
}

[[gnu::noinline]] void Logger::record(LogLevel level, std::string&& text, std::optional<Dictionary>&& userInfo,
                                      std::optional<LogCategory>&& category, std::string_view file,
                                      std::string_view function, int line, bool stackTrace,
                                      std::optional<Dictionary>&& errorInfo) const noexcept {
    if (level < minimumLevel()) return;
    try {
        LogEntry entry;
        entry.identifier = orbis::makeUUIDString();
        entry.date = orbis::Clock::current().now();
        entry.level = level;
        entry.module = module_;
        entry.category = std::move(category);
        entry.text = std::move(text);
        entry.userInfo = std::move(userInfo);
        entry.errorInfo = std::move(errorInfo);
        entry.file = file;
        entry.function = function;
        entry.line = line;
        entry.thread = detail::currentThreadDescription();
        if (stackTrace) entry.stackTrace = detail::captureStackTrace();
        if (onValidate_ && !onValidate_(entry)) return;
        bound(entry);
        detail::LogStore::shared().submit(std::move(entry));
    } catch (...) {
        // A failing validator or allocation loses this entry, never the caller's work.
    }
}

LogLevel Logger::minimumLevel() {
    return minimumLevelSetting().load(std::memory_order_relaxed);
}

void Logger::setMinimumLevel(LogLevel level) {
    minimumLevelSetting().store(level, std::memory_order_relaxed);
}

std::filesystem::path Logger::databaseFileURL() {
    return detail::LogStore::shared().databasePath();
}

std::vector<std::filesystem::path> Logger::databaseFilesSetAside() {
    return orbis::paths::filesSetAside(databaseFileURL(), detail::LogStore::kDamagedLabel);
}

void Logger::setDatabaseFileURL(std::optional<std::filesystem::path> path) {
    detail::LogStore::shared().setDatabasePath(std::move(path));
}

void Logger::flush() {
    detail::LogStore::shared().flush();
}

void Logger::flushBeforeExit() {
    detail::LogStore::shared().flushAtExit();
}

void Logger::eachEntry(const std::function<void(LogEntry&&)>& visit, const Predicate& matching) {
    auto& store = detail::LogStore::shared();
    store.flush();
    store.read([&](LogEntry&& entry) {
        if (!matching || matching(entry)) visit(std::move(entry));
    });
}

std::vector<LogEntry> Logger::entries(const Predicate& matching) {
    std::vector<LogEntry> found;
    eachEntry([&](LogEntry&& entry) { found.push_back(std::move(entry)); }, matching);
    return found;
}

}  // namespace chronicle
