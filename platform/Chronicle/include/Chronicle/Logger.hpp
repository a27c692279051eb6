#pragma once
// A module's logger. Each library makes one on first use with its module
// identifier and keeps it for the life of the process:
//
//     chronicle::Logger& logger() {
//         // Never destroyed: worker threads may still log during exit.
//         static auto& instance = *new chronicle::Logger("com.example.module");
//         return instance;
//     }
//     logger().info("Catalog loaded", bedrock::Dictionary{{"count", 12}});
//
// A log call builds the entry on the caller's thread, hands it to the
// validation callback and queues it; one background writer puts queued
// entries into the log database in batches. A call never waits for the disk,
// never throws and never fails the caller. When the writer falls far behind,
// the oldest queued entries are dropped and one entry saying how many is
// written in their place. When the database cannot be opened or written
// (a full disk), the entries wait in memory (the most recent only), the
// problem is reported once on standard error, the database is tried again
// every few seconds and at each flush, and the waiting entries are written
// in order once it can take them; queries and exports read the database and
// what waits. A damaged database is moved aside (the newest two are kept)
// and a new one takes the entries at once.
//
// Entries below the minimum level (info unless VITRINE_LOG_LEVEL names
// another: debug, info, error or fault) are not recorded.
//
// One text of an entry keeps at most maximumTextBytes, and all of them
// together at most maximumEntryBytes; longer ones are cut, with a note.
//
// Setting VITRINE_LOG_STDERR=1 also echoes every entry to standard error.
// Secrets are redacted where entries enter the log (Chronicle/Redaction.hpp);
// still, log a token redacted rather than rely on that.
//
// Loggers are cheap to copy and safe to use from any thread.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Chronicle/LogCategory.hpp"
#include "Chronicle/LogEntry.hpp"
#include "Chronicle/LogExport.hpp"
#include "Chronicle/LogLevel.hpp"

namespace chronicle {

// The process-wide stack trace switch callers read at each call; off at start.
bool shouldLogStackTrace();
void setShouldLogStackTrace(bool enabled);

class Logger {
public:
    // Answers whether the entry is recorded; it may change the entry first.
    using Validator = std::function<bool(LogEntry&)>;
    using Predicate = std::function<bool(const LogEntry&)>;
    using Dictionary = bedrock::Dictionary;
    using Location = std::source_location;

    // The most bytes one text of an entry keeps (its text, file, stack trace,
    // each text or byte string of its user and error info): the rest is cut
    // at a character's start and "…<cut, N bytes>" says how much.
    static constexpr std::size_t maximumTextBytes = 48 * 1024;
    // A text is first cut this far past the bound as it is logged, then
    // scanned for secrets and cut to the bound: a secret across the bound is
    // hidden as it would be whole (a private key block fits).
    static constexpr std::size_t scanMarginBytes = 16 * 1024;
    // The most bytes all the texts of one entry keep together: its own texts,
    // and the keys, texts and byte strings of its user and error info, each
    // value counting 8 bytes more. Past it, texts are cut with their note,
    // and the items of an array or dictionary past it go, one note
    // ("…<cut, N items, M bytes>", under the key "…<cut>") standing for them.
    // It bounds the time one entry takes the log's writer to scan.
    static constexpr std::size_t maximumEntryBytes = 512 * 1024;

    // An empty validator records every entry.
    explicit Logger(std::string module, Validator onValidate = {});

    const std::string& module() const { return module_; }

    // The source location is the caller's unless given.
    void debug(std::string text, std::optional<Dictionary> userInfo = {}, std::optional<LogCategory> category = {},
               Location where = Location::current(), bool shouldLogStackTrace = chronicle::shouldLogStackTrace()) const;
    void info(std::string text, std::optional<Dictionary> userInfo = {}, std::optional<LogCategory> category = {},
              Location where = Location::current(), bool shouldLogStackTrace = chronicle::shouldLogStackTrace()) const;
    void error(std::string text, std::optional<Dictionary> userInfo = {}, std::optional<LogCategory> category = {},
               Location where = Location::current(), bool shouldLogStackTrace = chronicle::shouldLogStackTrace()) const;
    void fault(std::string text, std::optional<Dictionary> userInfo = {}, std::optional<LogCategory> category = {},
               Location where = Location::current(), bool shouldLogStackTrace = chronicle::shouldLogStackTrace()) const;

    // The same with an explicit source file, function and line (may be empty and 0).
    void debug(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
               std::string_view file, std::string_view function, int line,
               bool shouldLogStackTrace = chronicle::shouldLogStackTrace()) const;
    void info(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
              std::string_view file, std::string_view function, int line,
              bool shouldLogStackTrace = chronicle::shouldLogStackTrace()) const;
    void error(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
               std::string_view file, std::string_view function, int line,
               bool shouldLogStackTrace = chronicle::shouldLogStackTrace()) const;
    void fault(std::string text, std::optional<Dictionary> userInfo, std::optional<LogCategory> category,
               std::string_view file, std::string_view function, int line,
               bool shouldLogStackTrace = chronicle::shouldLogStackTrace()) const;

    // An error-level entry for `error`: the text is the message, one space and
    // the error's description (what()); the user info is passed on unchanged;
    // the entry's errorInfo describes the error. The stack trace switch is
    // read at the call.
    void error(const std::exception& error, std::string message = {}, std::optional<Dictionary> userInfo = {},
               std::optional<LogCategory> category = {}, Location where = Location::current()) const;

    // The least level recorded, for every logger of the process.
    static LogLevel minimumLevel();
    static void setMinimumLevel(LogLevel level);

    // The log database: <logs folder>/logs.sqlite unless set otherwise. One
    // file once flushed, so it can be copied after flush().
    static std::filesystem::path databaseFileURL();
    // The damaged databases set aside beside it, whose entries reads show
    // first, oldest first; each may have its write-ahead log beside it
    // ("<file>-wal").
    static std::vector<std::filesystem::path> databaseFilesSetAside();
    // Moves the log to another database file (nullopt: back to the default);
    // entries logged before are flushed to the old one first. For tests.
    static void setDatabaseFileURL(std::optional<std::filesystem::path> path);

    // Waits until every entry logged before the call is in the database (or
    // waiting for it, after one more try, when it cannot take them now),
    // checkpointed into the single database file. Also done at normal
    // process exit.
    static void flush();
    // What normal process exit does, for a process that ends otherwise
    // (_Exit): like flush, but within a bound (docs/logging.md, "At normal
    // exit"); what the writer has not stored by then goes to standard error.
    // Once: later calls, and the one at exit, return at once.
    static void flushBeforeExit();

    // Visits the entries that match (every entry when empty), in logged
    // order, one at a time: each is gone once its visit returns, so a log of
    // any size is read in a few megabytes. Flushes first. Throws when the
    // database cannot be read, and what the visitor throws (the read ends).
    // The predicate and the visitor run while the log is being read: they may
    // log, but not read or flush it; the writer waits until the read ends.
    static void eachEntry(const std::function<void(LogEntry&&)>& visit, const Predicate& matching = {});

    // The entries that match (every entry when empty), in logged order, all
    // held at once: about 1.6 KB an entry of 500 bytes of text and user info
    // (its texts and about 1 KB more), so a full log (250,000 entries) takes
    // about 400 MB, and three times that with two files set aside. eachEntry
    // reads them in little memory. Flushes first. Throws when the database cannot be read.
    // Predicates run while the log is being read: they may log, but not read
    // or flush it.
    static std::vector<LogEntry> entries(const Predicate& matching = {});

    // Writes the whole log as one CSV file (RFC 4180: a header row, CRLF line
    // ends, fields with commas, quotes or line breaks quoted). Flushes first.
    // Throws std::filesystem::filesystem_error when the file cannot be
    // written, std::runtime_error when the log cannot be read. Writes as it
    // reads, in a few megabytes whatever the log's size; `written`, when
    // given, gets the count of records written so far every 1,000 records
    // and at the end, on the calling thread, while the log is being read
    // (it may log, but not read or flush it).
    static void exportLogsToCSVFile(const std::filesystem::path& path,
                                    const std::function<void(std::size_t)>& written = {});

    // The matching entries (see exportDictionary), ordered by the sort
    // descriptors (logged order when none or tied), at most `limit` of them.
    // Always answers a result, empty when nothing matches. Flushes first;
    // throws std::runtime_error when the log cannot be read. Every entry of
    // the result is held at once, as a dictionary: about 3 KB an entry of 500
    // bytes of text and user info, so a full log (250,000 entries) takes
    // about 750 MB, and three times that with two files set aside; with sort
    // descriptors the matching entries (see entries) are also held while they
    // are sorted. To write the log out, visit
    // it with eachEntry and write exportDictionary of each entry instead.
    static std::optional<LogExportResult> exportJSON(const Predicate& matching,
                                                     const std::optional<std::vector<LogSortDescriptor>>& sort = {},
                                                     std::optional<std::size_t> limit = {});

private:
    void record(LogLevel level, std::string&& text, std::optional<Dictionary>&& userInfo,
                std::optional<LogCategory>&& category, std::string_view file, std::string_view function, int line,
                bool stackTrace, std::optional<Dictionary>&& errorInfo = {}) const noexcept;

    std::string module_;
    Validator onValidate_;
};

}  // namespace chronicle
