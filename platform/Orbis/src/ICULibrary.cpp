/*
 * Converts, composes and cases text and writes dates by calling ICU through function tables that
 * are loaded on first use. The text functions take one path: `fits` checks the incoming status and
 * the length, `common` gets the library, and `written` runs the ICU call and sizes its buffer. A
 * failure leaves its code in `status` and gives an empty string, so a caller must read `status` to
 * tell that from an empty result. shortDateTime takes no status: it formats with the second
 * library, then needs the common one as well to turn the text into UTF-8.
 */
#include "Orbis/ICULibrary.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "ICUFormatLibrary.hpp"
#include "Orbis/Clock.hpp"
#include "RuntimeLibrary.hpp"

namespace orbis {

namespace {

// The ending comes from the ICU headers this is built with, so a library of another major version
// is not asked for.
constexpr const char* commonLibraryName = "libicuuc.so." ORBIS_RUNTIME_TEXT(U_ICU_VERSION_MAJOR_NUM);
constexpr const char* formatLibraryName = "libicui18n.so." ORBIS_RUNTIME_TEXT(U_ICU_VERSION_MAJOR_NUM);

// The common library, or nullptr with `status` set when it is not there.
const ICULibrary* common(UErrorCode& status) {
    const ICULibrary* icu = icuLibrary().body();
    if (!icu) status = U_FILE_ACCESS_ERROR;
    return icu;
}

// ICU takes lengths as int32_t.
bool fits(std::size_t length, UErrorCode& status) {
    // Like ICU's own functions, does nothing after an earlier failure: the caller returns at once
    // and the first error code stays.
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
    // ICU counts capacity in int32_t, so a larger guess is cut to INT32_MAX. A guess of 0, from
    // empty text, is fine: the call then only reports the length.
    std::basic_string<Char> result(std::min<std::size_t>(guess, INT32_MAX), Char{});
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = write(result.data(), static_cast<int32_t>(result.size()), &error);
    // On overflow ICU still returns the full length. Title casing "ß" guesses 1 unit, is told 2,
    // and the second run writes "Ss". The error must be cleared first, as ICU functions return at
    // once when handed a failure.
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(static_cast<std::size_t>(length));
        error = U_ZERO_ERROR;
        length = write(result.data(), length, &error);
    }
    // A result that exactly fills the buffer has no room for ICU's terminator. That gives a
    // warning, which U_FAILURE does not count, and the string keeps its own terminator.
    if (U_FAILURE(error)) {
        status = error;
        return {};
    }
    // Cuts off what the guess had too much: "e" followed by U+0301 composes from 2 units to 1.
    result.resize(static_cast<std::size_t>(length));
    return result;
}

// A custom zone ("GMT+01:00", "GMT-03:30:15"): that offset all year round.
std::u16string fixedZone(int secondsFromGMT) {
    // Widened before taking the magnitude, since the lowest int has no positive counterpart. For
    // -12615 the magnitude 12615 gives 3 hours, 30 minutes and 15 seconds, hence "GMT-03:30:15".
    const long long magnitude = std::llabs(static_cast<long long>(secondsFromGMT));
    const long long hours = magnitude / 3600, minutes = magnitude / 60 % 60, seconds = magnitude % 60;
    const char sign = secondsFromGMT < 0 ? '-' : '+';
    char id[48];
    const int length = seconds
                           ? std::snprintf(id, sizeof id, "GMT%c%02lld:%02lld:%02lld", sign, hours, minutes, seconds)
                           : std::snprintf(id, sizeof id, "GMT%c%02lld:%02lld", sign, hours, minutes);
    // The id is plain ASCII, so each char widens to one UTF-16 unit.
    return std::u16string(id, id + length);
}

}  // namespace

const LoadedLibrary<ICULibrary>& icuLibrary() {
    // The outcome is kept even when the library could not be loaded, so later calls get the same
    // answer without another try.
    static const auto* icu = new auto(runtime::load<ICULibrary>(
        commonLibraryName, ORBIS_LIBRARY_LOOKUPS(ORBIS_ICU_FUNCTIONS)));  // never destroyed: used until exit
    return *icu;
}

const LoadedLibrary<ICUFormatLibrary>& icuFormatLibrary() {
    static const auto* icu = new auto(runtime::load<ICUFormatLibrary>(
        formatLibraryName, ORBIS_LIBRARY_LOOKUPS(ORBIS_ICU_FORMAT_FUNCTIONS)));  // never destroyed: used until exit
    return *icu;
}

namespace unicode {

std::u16string fromUTF8(std::string_view text, UErrorCode& status) {
    if (!fits(text.size(), status)) return {};
    const ICULibrary* icu = common(status);
    if (!icu) return {};
    // Never more UTF-16 units than UTF-8 bytes.
    return written<char16_t>(text.size(), status, [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        int32_t length = 0;
        // Ill-formed bytes become U+FFFD instead of failing the call. The length comes back
        // through a pointer here, so the lambda hands it on as the return value `written` expects.
        icu->u_strFromUTF8WithSub(buffer, capacity, &length, characters(text), static_cast<int32_t>(text.size()),
                                  0xFFFD, nullptr, error);
        return length;
    });
}

std::string toUTF8(std::u16string_view text, UErrorCode& status) {
    if (!fits(text.size(), status)) return {};
    const ICULibrary* icu = common(status);
    if (!icu) return {};
    // One UTF-16 unit needs at most 3 bytes: a surrogate pair makes 4 from two units, and a lone
    // surrogate becomes U+FFFD, which takes 3.
    return written<char>(3 * text.size(), status, [&](char* buffer, int32_t capacity, UErrorCode* error) {
        int32_t length = 0;
        icu->u_strToUTF8WithSub(buffer, capacity, &length, characters(text), static_cast<int32_t>(text.size()), 0xFFFD,
                                nullptr, error);
        return length;
    });
}

std::u16string composed(std::u16string_view text, UErrorCode& status) {
    if (!fits(text.size(), status)) return {};
    const ICULibrary* icu = common(status);
    if (!icu) return {};
    // The instance belongs to ICU and must not be closed.
    const UNormalizer2* nfc = icu->unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return {};
    return written<char16_t>(text.size(), status, [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return icu->unorm2_normalize(nfc, characters(text), static_cast<int32_t>(text.size()), buffer, capacity, error);
    });
}

std::u16string lowerCased(std::u16string_view text, const char* locale, UErrorCode& status) {
    if (!fits(text.size(), status)) return {};
    const ICULibrary* icu = common(status);
    if (!icu) return {};
    return written<char16_t>(text.size(), status, [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return icu->u_strToLower(buffer, capacity, characters(text), static_cast<int32_t>(text.size()), locale, error);
    });
}

std::u16string titleCased(std::u16string_view text, const char* locale, UErrorCode& status) {
    if (!fits(text.size(), status)) return {};
    const ICULibrary* icu = common(status);
    if (!icu) return {};
    return written<char16_t>(text.size(), status, [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        // Without a break iterator of the caller's, ICU finds the word starts with its own for
        // `locale`.
        return icu->u_strToTitle(buffer, capacity, characters(text), static_cast<int32_t>(text.size()), nullptr, locale,
                                 error);
    });
}

std::string shortDateTime(bedrock::Date moment, const std::string& locale) {
    // A fixed zone of the clock's (as tests install) is written at its offset.
    const TimeZone clockZone = Clock::current().timeZone();
    std::optional<int> secondsFromGMT;
    // The offset is the one at `moment`, not today's. For a local zone it stays unset, and ICU's
    // default zone is used below.
    if (!clockZone.isLocal()) secondsFromGMT = clockZone.secondsFromGMT(moment);
    UErrorCode status = U_ZERO_ERROR;
    const ICUFormatLibrary* icu = icuFormatLibrary().body();
    if (!icu) return {};
    const std::u16string zone = secondsFromGMT ? fixedZone(*secondsFromGMT) : std::u16string();
    UDateFormat* format = icu->udat_open(UDAT_SHORT, UDAT_SHORT, locale.c_str(), secondsFromGMT ? zone.data() : nullptr,
                                         static_cast<int32_t>(zone.size()), nullptr, 0, &status);
    if (U_FAILURE(status)) {
        if (format) icu->udat_close(format);
        return {};
    }
    // ICU dates are milliseconds since 1970, hence the factor 1000. The 64 units are only a first
    // guess; longer text gets the second run.
    std::u16string text = written<char16_t>(64, status, [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return icu->udat_format(format, moment.timeIntervalSince1970() * 1000.0, buffer, capacity, nullptr, error);
    });
    icu->udat_close(format);
    // If formatting failed, `status` says so and toUTF8 returns an empty string without
    // converting.
    return toUTF8(text, status);
}

}  // namespace unicode

}  // namespace orbis
