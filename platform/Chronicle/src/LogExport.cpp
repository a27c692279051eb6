/*
 * Turns log entries into two export forms: CSV text streamed to a file, and dictionaries ready for
 * JSON returned in memory. The CSV path flushes the shared store, then writes each record as the
 * store reads it, so it never gathers the entries. The JSON path does the same kind of streaming
 * while no sort is asked for; with one, it first collects every match, orders them and cuts to the
 * limit. File errors surface as filesystem_error built from errno.
 */
#include "Chronicle/LogExport.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "Chronicle/Logger.hpp"
#include "LogFormat.hpp"
#include "LogStore.hpp"

namespace chronicle {
namespace {

// Negative, zero or positive as a is before, tied with or after b.
int compare(const LogEntry& a, const LogEntry& b, LogEntryField field) {
    auto order = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (field) {
        case LogEntryField::identifier:
            return order(a.identifier, b.identifier);
        case LogEntryField::date:
            return order(a.date, b.date);
        case LogEntryField::level:
            return order(a.level, b.level);
        case LogEntryField::module:
            return order(a.module, b.module);
        case LogEntryField::category:
            // A missing category compares as an empty name: it ties with one and comes before any
            // named category when ascending.
            return order(a.category ? a.category->name : std::string(), b.category ? b.category->name : std::string());
        case LogEntryField::text:
            return order(a.text, b.text);
        case LogEntryField::file:
            return order(a.file, b.file);
        case LogEntryField::function:
            return order(a.function, b.function);
        case LogEntryField::line:
            return order(a.line, b.line);
        case LogEntryField::thread:
            return order(a.thread, b.thread);
    }
    return 0;
}

// The sort is stable, so entries that tie on every descriptor keep the order they came in.
void sortEntries(std::vector<LogEntry>& entries, const std::vector<LogSortDescriptor>& descriptors) {
    std::stable_sort(entries.begin(), entries.end(), [&](const LogEntry& a, const LogEntry& b) {
        for (const LogSortDescriptor& descriptor : descriptors) {
            int order = compare(a, b, descriptor.field);
            // The first descriptor that tells the two apart decides. With level descending, then
            // date ascending, two entries of equal level fall through to their dates.
            if (order != 0) return descriptor.ascending ? order < 0 : order > 0;
        }
        // A full tie must answer false: std::stable_sort needs a strict ordering, also when
        // descending.
        return false;
    });
}

// Reads errno, so it must be called straight after the failed call, before anything else can
// change it.
[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

// Optional parts that are absent get no key at all, rather than a null.
bedrock::Dictionary exportDictionary(const LogEntry& entry) {
    using detail::validUTF8;
    bedrock::Dictionary dictionary;
    dictionary.reserve(14);
    dictionary.set("identifier", validUTF8(entry.identifier));
    dictionary.set("date", detail::isoDate(entry.date));
    dictionary.set("level", rawValue(entry.level));
    dictionary.set("module", validUTF8(entry.module));
    if (entry.category) dictionary.set("category", validUTF8(entry.category->name));
    dictionary.set("text", validUTF8(entry.text));
    if (entry.userInfo) dictionary.set("userInfo", detail::jsonSafe(*entry.userInfo));
    if (entry.errorInfo) dictionary.set("errorInfo", detail::jsonSafe(*entry.errorInfo));
    dictionary.set("file", validUTF8(entry.file));
    dictionary.set("function", validUTF8(entry.function));
    dictionary.set("line", entry.line);
    dictionary.set("thread", validUTF8(entry.thread));
    if (!entry.stackTrace.empty()) dictionary.set("stackTrace", validUTF8(entry.stackTrace));
    return dictionary;
}

void Logger::exportLogsToCSVFile(const std::filesystem::path& path, const std::function<void(std::size_t)>& written) {
    auto& store = detail::LogStore::shared();
    store.flush();
    // Opening with "wb" empties an existing file. The deleter closes it when a write or a callback
    // throws.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) throwFileError("cannot create the log CSV file", path);
    auto put = [&](const std::string& text) {
        if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) {
            throwFileError("cannot write the log CSV file", path);
        }
    };
    put(detail::csvHeader());
    std::size_t records = 0;
    store.read([&](LogEntry&& entry) {
        put(detail::csvRecord(entry));
        // Progress comes at each full thousand and once at the end: 2500 records report 1000,
        // 2000, 2500; an empty log reports 0.
        if (++records % 1000 == 0 && written) written(records);
    });
    if (written) written(records);
    // Closing writes out what is still buffered, so a full disk may show only here. release()
    // keeps the deleter from closing twice.
    if (std::fclose(file.release()) != 0) throwFileError("cannot write the log CSV file", path);
}

std::optional<LogExportResult> Logger::exportJSON(const Predicate& matching,
                                                  const std::optional<std::vector<LogSortDescriptor>>& sort,
                                                  std::optional<std::size_t> limit) {
    LogExportResult result;
    // Both lists grow together, so an identifier has the same index as its entry.
    const auto add = [&](const LogEntry& entry) {
        result.entries.push_back(exportDictionary(entry));
        result.identifiers.push_back(entry.identifier);
    };
    if (!sort || sort->empty()) {
        // In logged order: each entry as it is read, up to the limit.
        eachEntry(
            [&](LogEntry&& entry) {
                // Entries past the limit are still visited but not added; a limit of 0 gives an
                // empty result.
                if (!limit || result.entries.size() < *limit) add(entry);
            },
            matching);
        return result;
    }
    // The limit can't apply before the sort, as the last match read may sort first.
    std::vector<LogEntry> found = entries(matching);
    sortEntries(found, *sort);
    if (limit && found.size() > *limit) found.resize(*limit);
    result.entries.reserve(found.size());
    result.identifiers.reserve(found.size());
    for (LogEntry& entry : found) {
        add(entry);
        // Drops each entry's contents once converted, so the two forms of the whole result needn't
        // be held together.
        entry = {};
    }
    return result;
}

}  // namespace chronicle
