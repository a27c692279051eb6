/*
 * Turns log entries and their info dictionaries into text: JSON, CSV records and console lines. A
 * dictionary bound for JSON goes through jsonSafe first, which rewrites the kinds and bytes JSON
 * cannot hold, and then through toJson and the JSON library's dump. Reading goes through fromJson,
 * which restores no dates or bytes: they come back as the texts jsonSafe made of them. csvRecord
 * and consoleLine assemble a whole entry from these pieces. The functions share no state, so they
 * need no order of calls.
 */
#include "LogFormat.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "BedrockValue/Base64.hpp"
#include "Chronicle/Redaction.hpp"

namespace chronicle::detail {
namespace {

using bedrock::Value;
using Json = nlohmann::ordered_json;

// Recurses through arrays and dictionaries. It expects a value that jsonSafe has already been
// through: a date or bytes value that reached it directly would become null.
Json toJson(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null:
            return nullptr;
        case Value::Kind::boolean:
            return *value.asBool();
        case Value::Kind::integer:
            return *value.asInteger();
        case Value::Kind::real:
            return *value.asReal();
        case Value::Kind::text:
            return *value.asText();
        case Value::Kind::array: {
            Json array = Json::array();
            for (const Value& element : *value.asArray()) array.push_back(toJson(element));
            return array;
        }
        case Value::Kind::dictionary: {
            Json object = Json::object();
            // ordered_json keeps members in the order they are inserted, so the text follows the
            // dictionary's own order of iteration.
            for (const auto& [key, member] : *value.asDictionary()) object[key] = toJson(member);
            return object;
        }
        case Value::Kind::data:
        case Value::Kind::date:
            break;  // removed by jsonSafe
    }
    return nullptr;
}

Value fromJson(const Json& json) {
    switch (json.type()) {
        case Json::value_t::boolean:
            return json.get<bool>();
        case Json::value_t::number_integer:
            return Value(json.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            auto n = json.get<std::uint64_t>();
            // The library reports non-negative integers as unsigned. Those up to INT64_MAX stay
            // integers; a larger one becomes a real and may lose its low digits:
            // 9223372036854775809 reads as 9223372036854775808.0.
            return n <= std::uint64_t(INT64_MAX) ? Value(std::int64_t(n)) : Value(double(n));
        }
        case Json::value_t::number_float:
            return json.get<double>();
        case Json::value_t::string:
            return json.get<std::string>();
        case Json::value_t::array: {
            bedrock::Array array;
            for (const Json& element : json) array.push_back(fromJson(element));
            return array;
        }
        case Json::value_t::object: {
            bedrock::Dictionary dictionary;
            for (const auto& [key, member] : json.items()) dictionary.set(key, fromJson(member));
            return dictionary;
        }
        // JSON null ends here.
        default:
            return nullptr;
    }
}

}  // namespace

std::string isoDate(bedrock::Date date) {
    double unixSeconds = date.timeIntervalSince1970();
    // Converting NaN or an infinity to an integer is undefined, so such a date gives an empty
    // text.
    if (!std::isfinite(unixSeconds)) return {};
    // Rounded to the nearest millisecond before it is split, so that a fraction of .9996 carries
    // into the next second instead of printing as 1000.
    auto millis = static_cast<long long>(std::floor(unixSeconds * 1000.0 + 0.5));
    // Integer division rounds toward zero, so times before 1970 are rounded down by hand to keep
    // the fraction within 0 to 999. For -1.5 s, millis is -1500, seconds is -(2499 / 1000) = -2
    // and the fraction is 500: 1969-12-31T23:59:58.500Z.
    long long seconds = millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
    int fraction = static_cast<int>(millis - seconds * 1000);
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, fraction);
    return text;
}

// Walks the text once and copies only when a bad sequence turns up: the good stretch from `kept`
// up to it is appended, then the replacement.
std::string validUTF8(std::string_view text) {
    std::string valid;
    std::size_t kept = 0;  // text before this is in `valid` when anything was replaced
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // Continuation bytes after the lead, and the range the first of them
        // must be in (no overlong forms, surrogates or code points past U+10FFFF).
        std::size_t more = 0;
        unsigned char low = 0x80, high = 0xBF;
        // A lead that matches none of these ranges (a stray continuation byte, C0, C1, or F5 and
        // above) leaves `more` at 0 and is replaced by itself.
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        std::size_t end = at + 1;
        // Stops on the first byte that does not fit, without consuming it, so that byte is looked
        // at again as a lead. In E2 82 41, 82 fits and 41 does not: one U+FFFD stands for E2 82,
        // and the letter A is kept.
        for (std::size_t n = 0; n < more && end < text.size(); ++n, ++end) {
            const auto next = static_cast<unsigned char>(text[end]);
            if (next < (n == 0 ? low : 0x80) || next > (n == 0 ? high : 0xBF)) break;
        }
        if (more > 0 && end == at + 1 + more) {
            at = end;
            continue;
        }
        valid.append(text.substr(kept, at - kept));
        valid.append("\xEF\xBF\xBD");
        at = kept = end;
    }
    // A replacement moves `kept` past at least one byte, so 0 means that nothing was replaced.
    if (kept == 0) return std::string(text);
    valid.append(text.substr(kept));
    return valid;
}

// Rebuilds arrays and dictionaries member by member, so nested values are converted too. Nulls,
// booleans, integers and finite reals pass through unchanged.
Value jsonSafe(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::text: {
            const std::string& text = *value.asText();
            return validUTF8(text);
        }
        case Value::Kind::real: {
            double real = *value.asReal();
            if (std::isnan(real)) return "nan";
            if (std::isinf(real)) return real > 0 ? "inf" : "-inf";
            return value;
        }
        case Value::Kind::data:
            return bedrock::base64::encode(*value.asData());
        case Value::Kind::date:
            // A date that is not finite becomes an empty text, as isoDate answers one.
            return isoDate(*value.asDate());
        case Value::Kind::array: {
            bedrock::Array array;
            array.reserve(value.asArray()->size());
            for (const Value& element : *value.asArray()) array.push_back(jsonSafe(element));
            return array;
        }
        case Value::Kind::dictionary:
            return jsonSafe(*value.asDictionary());
        default:
            return value;
    }
}

bedrock::Dictionary jsonSafe(const bedrock::Dictionary& dictionary) {
    bedrock::Dictionary safe;
    safe.reserve(dictionary.size());
    for (const auto& [key, member] : dictionary) safe.set(validUTF8(key), jsonSafe(member));
    return safe;
}

std::string dictionaryJSON(const bedrock::Dictionary& dictionary) {
    return toJson(Value(jsonSafe(dictionary))).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<bedrock::Dictionary> dictionaryFromJSON(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which is no object either, so
    // the one check below covers bad syntax as well as arrays and bare values.
    Json json = Json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    // An object makes fromJson answer a dictionary, so the pointer is not null here; the temporary
    // it points into lives until the end of this statement.
    return std::move(*fromJson(json).asDictionary());
}

// Quotes only a field that holds a comma, a quote or a line break, and doubles the quotes inside:
// a"b becomes "a""b", while plain text is copied as it is.
std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string csvHeader() {
    // These names must stay in the order of `fields` in csvRecord; nothing else ties a column to
    // its name.
    return "identifier,date,level,module,category,text,userInfo,errorInfo,file,function,line,thread,stackTrace\r\n";
}

std::string csvRecord(const LogEntry& entry) {
    // The infos are written as JSON, whose escaping can bring out a secret
    // name that the store's scan took for part of an escape (in C:\token=x
    // it reads "\t"): so they are scanned again as written.
    const auto infoJSON = [](const std::optional<bedrock::Dictionary>& info) {
        // An entry without this info gets an empty field, so the columns after it keep their
        // places.
        return info ? redactingSecrets(dictionaryJSON(*info)) : std::string();
    };
    const std::string fields[] = {
        validUTF8(entry.identifier),
        isoDate(entry.date),
        std::string(rawValue(entry.level)),
        validUTF8(entry.module),
        entry.category ? validUTF8(entry.category->name) : std::string(),
        validUTF8(entry.text),
        infoJSON(entry.userInfo),
        infoJSON(entry.errorInfo),
        validUTF8(entry.file),
        validUTF8(entry.function),
        std::to_string(entry.line),
        validUTF8(entry.thread),
        validUTF8(entry.stackTrace),
    };
    std::string record;
    for (const std::string& field : fields) {
        // Compares addresses, not contents, to leave out the comma before the first field; a later
        // field with equal text still gets its comma.
        if (&field != &fields[0]) record.push_back(',');
        record += csvField(field);
    }
    record += "\r\n";
    return record;
}

// Does not scan for secrets itself: LogStore runs redactSecrets on logged entries before it passes
// them here. Category, infos and source location are left out when absent, and a stack trace
// starts on a new line below the rest.
std::string consoleLine(const LogEntry& entry) {
    std::string line = isoDate(entry.date);
    line += " [";
    line += rawValue(entry.level);
    line += "] ";
    line += entry.module;
    if (entry.category) line += "/" + entry.category->name;
    line += ": ";
    line += entry.text;
    if (entry.userInfo) line += " " + dictionaryJSON(*entry.userInfo);
    if (entry.errorInfo) line += " " + dictionaryJSON(*entry.errorInfo);
    if (!entry.file.empty()) line += " (" + entry.file + ":" + std::to_string(entry.line) + ")";
    if (!entry.stackTrace.empty()) line += "\n" + entry.stackTrace;
    line += '\n';
    return line;
}

}  // namespace chronicle::detail
