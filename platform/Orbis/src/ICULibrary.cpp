#include "Orbis/ICULibrary.hpp"

#include <unicode/udat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>

#include "Orbis/Clock.hpp"
#include "RuntimeLibrary.hpp"

// ICU's headers rename every C function after the major version it was built
// with ("unorm2_normalize" is "unorm2_normalize_72"): the names to look up
// and the sonames come from the same macros.
#define ORBIS_ICU_RESOLVE(library, member, function)                            \
    do {                                                                        \
        static_assert(std::is_same_v<decltype(member), decltype(&::function)>); \
        runtime::resolve(library, ORBIS_RUNTIME_TEXT(function), member);        \
    } while (false)

namespace orbis {

namespace {

constexpr const char* commonLibraryName = "libicuuc.so." ORBIS_RUNTIME_TEXT(U_ICU_VERSION_MAJOR_NUM);
constexpr const char* formatLibraryName = "libicui18n.so." ORBIS_RUNTIME_TEXT(U_ICU_VERSION_MAJOR_NUM);

ICULibrary loadCommon() {
    void* library = runtime::openLibrary(commonLibraryName);
    ICULibrary icu{};
    ORBIS_ICU_RESOLVE(library, icu.strFromUTF8WithSub, u_strFromUTF8WithSub);
    ORBIS_ICU_RESOLVE(library, icu.strToUTF8WithSub, u_strToUTF8WithSub);
    ORBIS_ICU_RESOLVE(library, icu.strToLower, u_strToLower);
    ORBIS_ICU_RESOLVE(library, icu.strToTitle, u_strToTitle);
    ORBIS_ICU_RESOLVE(library, icu.getNFCInstance, unorm2_getNFCInstance);
    ORBIS_ICU_RESOLVE(library, icu.normalize, unorm2_normalize);
    ORBIS_ICU_RESOLVE(library, icu.breakIteratorOpen, ubrk_open);
    ORBIS_ICU_RESOLVE(library, icu.breakIteratorFollowing, ubrk_following);
    ORBIS_ICU_RESOLVE(library, icu.breakIteratorIsBoundary, ubrk_isBoundary);
    ORBIS_ICU_RESOLVE(library, icu.breakIteratorClose, ubrk_close);
    return icu;
}

// Formats (libicui18n), loaded apart: most users of the common library never
// format a date.
struct ICUFormatLibrary {
    decltype(&::udat_open) dateFormatOpen;
    decltype(&::udat_format) dateFormatFormat;
    decltype(&::udat_close) dateFormatClose;
};

ICUFormatLibrary loadFormats() {
    void* library = runtime::openLibrary(formatLibraryName);
    ICUFormatLibrary icu{};
    ORBIS_ICU_RESOLVE(library, icu.dateFormatOpen, udat_open);
    ORBIS_ICU_RESOLVE(library, icu.dateFormatFormat, udat_format);
    ORBIS_ICU_RESOLVE(library, icu.dateFormatClose, udat_close);
    return icu;
}

const ICUFormatLibrary& icuFormatLibrary() {
    static const ICUFormatLibrary icu = loadFormats();
    return icu;
}

// ICU takes lengths as int32_t.
bool fits(std::size_t length, UErrorCode& status) {
    if (U_FAILURE(status)) return false;
    if (length <= INT32_MAX) return true;
    status = U_INDEX_OUTOFBOUNDS_ERROR;
    return false;
}

// An empty view may have no characters at all; ICU wants a pointer.
const UChar* characters(std::u16string_view text) {
    return text.data() ? text.data() : u"";
}
const char* characters(std::string_view text) {
    return text.data() ? text.data() : "";
}

// Runs an ICU function that writes into a buffer of the capacity it is given
// and returns the length the result needs, once more with that length when
// the guess was too small.
template <typename Char, typename Write>
std::basic_string<Char> written(std::size_t guess, UErrorCode& status, Write write) {
    std::basic_string<Char> result(std::min<std::size_t>(guess, INT32_MAX), Char{});
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = write(result.data(), static_cast<int32_t>(result.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(static_cast<std::size_t>(length));
        error = U_ZERO_ERROR;
        length = write(result.data(), length, &error);
    }
    if (U_FAILURE(error)) {
        status = error;
        return {};
    }
    result.resize(static_cast<std::size_t>(length));
    return result;
}

// A custom zone ("GMT+01:00", "GMT-03:30:15"): that offset all year round.
std::u16string fixedZone(int secondsFromGMT) {
    const long long magnitude = std::llabs(static_cast<long long>(secondsFromGMT));
    const long long hours = magnitude / 3600, minutes = magnitude / 60 % 60, seconds = magnitude % 60;
    const char sign = secondsFromGMT < 0 ? '-' : '+';
    char id[48];
    const int length = seconds
                           ? std::snprintf(id, sizeof id, "GMT%c%02lld:%02lld:%02lld", sign, hours, minutes, seconds)
                           : std::snprintf(id, sizeof id, "GMT%c%02lld:%02lld", sign, hours, minutes);
    return std::u16string(id, id + length);
}

}  // namespace

const ICULibrary& icuLibrary() {
    static const ICULibrary icu = loadCommon();
    return icu;
}

namespace unicode {

std::u16string fromUTF8(std::string_view text, UErrorCode& status) {
    if (!fits(text.size(), status)) return {};
    const auto& icu = icuLibrary();
    // Never more UTF-16 units than UTF-8 bytes.
    return written<char16_t>(text.size(), status, [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        int32_t length = 0;
        icu.strFromUTF8WithSub(buffer, capacity, &length, characters(text), static_cast<int32_t>(text.size()), 0xFFFD,
                               nullptr, error);
        return length;
    });
}

std::string toUTF8(std::u16string_view text, UErrorCode& status) {
    if (!fits(text.size(), status)) return {};
    const auto& icu = icuLibrary();
    return written<char>(3 * text.size(), status, [&](char* buffer, int32_t capacity, UErrorCode* error) {
        int32_t length = 0;
        icu.strToUTF8WithSub(buffer, capacity, &length, characters(text), static_cast<int32_t>(text.size()), 0xFFFD,
                             nullptr, error);
        return length;
    });
}

std::u16string composed(std::u16string_view text, UErrorCode& status) {
    if (!fits(text.size(), status)) return {};
    const auto& icu = icuLibrary();
    const UNormalizer2* nfc = icu.getNFCInstance(&status);
    if (U_FAILURE(status)) return {};
    return written<char16_t>(text.size(), status, [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return icu.normalize(nfc, characters(text), static_cast<int32_t>(text.size()), buffer, capacity, error);
    });
}

std::u16string lowerCased(std::u16string_view text, const char* locale, UErrorCode& status) {
    if (!fits(text.size(), status)) return {};
    const auto& icu = icuLibrary();
    return written<char16_t>(text.size(), status, [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return icu.strToLower(buffer, capacity, characters(text), static_cast<int32_t>(text.size()), locale, error);
    });
}

std::u16string titleCased(std::u16string_view text, const char* locale, UErrorCode& status) {
    if (!fits(text.size(), status)) return {};
    const auto& icu = icuLibrary();
    return written<char16_t>(text.size(), status, [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return icu.strToTitle(buffer, capacity, characters(text), static_cast<int32_t>(text.size()), nullptr, locale,
                              error);
    });
}

std::string shortDateTime(bedrock::Date moment, const std::string& locale) {
    // A fixed zone of the clock's (as tests install) is written at its offset.
    const TimeZone clockZone = Clock::current().timeZone();
    std::optional<int> secondsFromGMT;
    if (!clockZone.isLocal()) secondsFromGMT = clockZone.secondsFromGMT(moment);
    UErrorCode status = U_ZERO_ERROR;
    const auto& icu = icuFormatLibrary();
    const std::u16string zone = secondsFromGMT ? fixedZone(*secondsFromGMT) : std::u16string();
    UDateFormat* format =
        icu.dateFormatOpen(UDAT_SHORT, UDAT_SHORT, locale.c_str(), secondsFromGMT ? zone.data() : nullptr,
                           static_cast<int32_t>(zone.size()), nullptr, 0, &status);
    if (U_FAILURE(status)) {
        if (format) icu.dateFormatClose(format);
        return {};
    }
    std::u16string text = written<char16_t>(64, status, [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return icu.dateFormatFormat(format, moment.timeIntervalSince1970() * 1000.0, buffer, capacity, nullptr, error);
    });
    icu.dateFormatClose(format);
    return toUTF8(text, status);
}

}  // namespace unicode

}  // namespace orbis
