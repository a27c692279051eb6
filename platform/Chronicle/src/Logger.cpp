#include "Chronicle/Logger.hpp"

#include <atomic>
#include <cstdlib>
#include <string_view>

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

std::string cut(std::string_view text) {
    const std::size_t keep = detail::characterStart(text, kCutAt);
    return std::string(text.substr(0, keep)) + detail::cutNote(text.size() - keep);
}

void bound(std::string& text) {
    if (text.size() > kCutAt) text = cut(text);
}

void bound(bedrock::Value& value) {
    if (const std::string* text = value.asText()) {
        if (text->size() > kCutAt) value = bedrock::Value(cut(*text));
    } else if (const bedrock::Data* data = value.asData()) {
        if (data->size() <= kCutAt) return;
        const std::string shorter = cut(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        value = bedrock::Value(bedrock::Data(shorter.begin(), shorter.end()));
    } else if (bedrock::Array* array = value.asArray()) {
        for (bedrock::Value& element : *array) bound(element);
    } else if (bedrock::Dictionary* dictionary = value.asDictionary()) {
        for (auto& member : *dictionary) bound(member.second);
    }
}

void bound(std::optional<bedrock::Dictionary>& info) {
    if (!info) return;
    for (auto& member : *info) bound(member.second);
}

// Every text of the entry within the bound, so that no entry costs the
// writer (and its secret scan) more than a few of them.
void bound(LogEntry& entry) {
    for (std::string* text : {&entry.identifier, &entry.module, &entry.text, &entry.file, &entry.function,
                              &entry.thread, &entry.stackTrace})
        bound(*text);
    if (entry.category) bound(entry.category->name);
    bound(entry.userInfo);
    bound(entry.errorInfo);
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
