#pragma once
// The user's locale and preferred languages, taken from the POSIX locale
// environment each time they are asked for (a change of the environment is
// seen by the next call).
//
// Identifiers are written the platform's way, language, optional script and
// optional region joined by underscores ("en_US", "zh_Hans_CN"); preferred
// languages are BCP-47 tags ("en-US").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbis {

class Locale {
public:
    // Reads "en_US", "en-US", "en_US.UTF-8@euro", "zh-Hans-CN". An identifier
    // that names no language ("", "C", "POSIX", garbage) gives a locale without
    // a language code.
    explicit Locale(std::string_view identifier);

    // From LC_ALL, LC_MESSAGES or LANG, else the first of LANGUAGE; without
    // any of them (or under the C locale) a locale with no language code.
    static Locale current();

    // Most preferred first, from LANGUAGE (a colon-separated list), else
    // LC_ALL, LC_MESSAGES or LANG; ["en"] when none names a language.
    static std::vector<std::string> preferredLanguages();

    // "" when there is no language.
    const std::string& identifier() const { return identifier_; }
    std::optional<std::string> languageCode() const;
    std::optional<std::string> scriptCode() const;
    std::optional<std::string> regionCode() const;
    // The BCP-47 tag ("en-US"); "" when there is no language.
    std::string languageTag() const;

    friend bool operator==(const Locale&, const Locale&) = default;

private:
    std::string identifier_;
    std::string language_;
    std::string script_;
    std::string region_;
};

}  // namespace orbis
