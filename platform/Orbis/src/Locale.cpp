/*
 * Reads the user's languages from the environment and brings locale names into one form. The
 * constructor splits a name into language, script and region and builds the identifier from those
 * parts; a name without a usable language leaves all of them empty. That emptiness is the signal
 * current() and preferredLanguages() use to pass over an entry. The two rank their sources
 * differently: current() asks the locale variables before LANGUAGE, preferredLanguages() the other
 * way round.
 */
#include "Orbis/Locale.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace orbis {
namespace {

// An unset variable and an empty one give the same answer, and callers treat both as not set.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool allOf(std::string_view s, int (*predicate)(int)) {
    // The cast matters: the <cctype> functions are undefined for negative values, which a plain
    // char above 127 may have. Empty text passes, so callers check the size themselves.
    return std::all_of(s.begin(), s.end(), [&](char c) { return predicate(static_cast<unsigned char>(c)) != 0; });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The POSIX locale variables, in priority order, and the language list.
constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
constexpr const char* kLanguageListVariable = "LANGUAGE";

// The first of the locale variables that is set.
std::string localeVariable() {
    for (const char* name : kLocaleVariables)
        if (std::string value = environment(name); !value.empty()) return value;
    return {};
}

// Every variable the preferred languages come from, as one text.
std::string languageSettings() {
    std::string settings = environment(kLanguageListVariable);
    // A NUL cannot occur in a variable's value, so as a separator it keeps a value that moved from
    // one variable to another from looking unchanged.
    for (const char* name : kLocaleVariables) settings.append(1, '\0').append(environment(name));
    return settings;
}

std::vector<std::string> languageList() {
    std::vector<std::string> out;
    const std::string list = environment(kLanguageListVariable);
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        // Empty entries are skipped: "de::fr:" gives "de" and "fr".
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

Locale::Locale(std::string_view identifier) {
    // Codeset and modifier are not part of the identifier.
    identifier = identifier.substr(0, identifier.find_first_of(".@"));
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= identifier.size()) {
        std::size_t end = identifier.find_first_of("_-", start);
        if (end == std::string_view::npos) end = identifier.size();
        parts.push_back(identifier.substr(start, end - start));
        start = end + 1;
    }
    if (parts.empty()) return;
    const std::string_view language = parts[0];
    // This turns away "C" and "POSIX", which name no language.
    if (language.size() < 2 || language.size() > 3 || !allOf(language, &isalpha)) return;
    language_ = lower(language);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        // A script counts only directly after the language: "zh-hant-tw" becomes "zh_Hant_TW".
        if (i == 1 && part.size() == 4 && allOf(part, &isalpha)) {
            script_ = upper(part.substr(0, 1)) + lower(part.substr(1));
        } else if (region_.empty() && part.size() == 2 && allOf(part, &isalpha)) {
            region_ = upper(part);
        } else if (region_.empty() && part.size() == 3 && allOf(part, &isdigit)) {
            // Three digits are a numeric area code, as in "es-419".
            region_ = std::string(part);
        } else {
            // The first part that fits nowhere ends the reading, even if a region would follow:
            // "ca_ES_VALENCIA" gives "ca_ES", while "de-1996-DE" gives just "de".
            break;  // variants and extensions are not kept
        }
    }
    identifier_ = language_;
    if (!script_.empty()) identifier_ += "_" + script_;
    if (!region_.empty()) identifier_ += "_" + region_;
}

Locale Locale::current() {
    Locale locale(localeVariable());
    // Only the first variable that is set was looked at: LC_ALL=C hides a LANG of "de_DE", and the
    // search goes on in LANGUAGE. If that has nothing usable either, the result is a locale
    // without a language.
    if (locale.languageCode()) return locale;
    for (const std::string& entry : languageList())
        if (Locale fromList(entry); fromList.languageCode()) return fromList;
    return locale;
}

std::vector<std::string> Locale::preferredLanguages() {
    // Asked for with every request sent: parsed again only when the
    // variables it comes from have changed.
    thread_local std::string lastSettings;
    // One cache per thread, so no lock is needed.
    thread_local std::vector<std::string> lastTags;
    std::string settings = languageSettings();
    // The stored tags are empty only before the first parse, since a finished list has at least
    // one entry.
    if (!lastTags.empty() && settings == lastSettings) return lastTags;
    std::vector<std::string> tags;
    auto add = [&](std::string_view entry) {
        std::string tag = Locale(entry).languageTag();
        // Duplicates are found after normalizing: "de_DE:de-DE.UTF-8" gives "de-DE" once, in its
        // first place.
        if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    };
    for (const std::string& entry : languageList()) add(entry);
    // The locale variable is a fallback, not an addition: it is read only when LANGUAGE gave no
    // usable tag.
    if (tags.empty()) add(localeVariable());
    if (tags.empty()) tags.push_back("en");
    lastSettings = std::move(settings);
    lastTags = tags;
    return tags;
}

std::optional<std::string> Locale::languageCode() const {
    if (language_.empty()) return std::nullopt;
    return language_;
}

std::optional<std::string> Locale::scriptCode() const {
    if (script_.empty()) return std::nullopt;
    return script_;
}

std::optional<std::string> Locale::regionCode() const {
    if (region_.empty()) return std::nullopt;
    return region_;
}

std::string Locale::languageTag() const {
    std::string tag = identifier_;
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

}  // namespace orbis
