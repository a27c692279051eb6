#pragma once
// ICU, loaded when text first needs it (normalisation, case mapping,
// character boundaries, date formats), so that a process that never needs it
// does not map it. Its users call ICU's C functions through icuLibrary() or
// the helpers below, never by the functions' names nor through ICU's C++
// classes (either would link ICU with the program again).

#include <unicode/ubrk.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <string>
#include <string_view>

#include "Bedrock/Value.hpp"

namespace orbis {

// The common library (libicuuc).
struct ICULibrary {
    decltype(&::u_strFromUTF8WithSub) strFromUTF8WithSub;
    decltype(&::u_strToUTF8WithSub) strToUTF8WithSub;
    decltype(&::u_strToLower) strToLower;
    decltype(&::u_strToTitle) strToTitle;
    decltype(&::unorm2_getNFCInstance) getNFCInstance;
    decltype(&::unorm2_normalize) normalize;
    decltype(&::ubrk_open) breakIteratorOpen;
    decltype(&::ubrk_following) breakIteratorFollowing;
    decltype(&::ubrk_isBoundary) breakIteratorIsBoundary;
    decltype(&::ubrk_close) breakIteratorClose;
};

// Loads ICU on the first call (thread-safe); ends the process with a message
// when it cannot, as a missing ICU is a broken installation.
const ICULibrary& icuLibrary();

// Each helper leaves `status` as it is when it already holds a failure, sets
// it on a failure of its own, and then returns an empty text.
namespace unicode {

// An invalid UTF-8 sequence, or an unpaired surrogate, becomes U+FFFD.
std::u16string fromUTF8(std::string_view text, UErrorCode& status);
std::string toUTF8(std::u16string_view text, UErrorCode& status);

// The canonical composition (NFC).
std::u16string composed(std::u16string_view text, UErrorCode& status);

// Full case mappings by the rules of `locale` ("" for none). Title case
// starts at the locale's word boundaries.
std::u16string lowerCased(std::u16string_view text, const char* locale, UErrorCode& status);
std::u16string titleCased(std::u16string_view text, const char* locale, UErrorCode& status);

// The locale's short date and short time of a moment on the current clock's
// time zone, in UTF-8; empty when ICU cannot format it.
std::string shortDateTime(bedrock::Date moment, const std::string& locale);

}  // namespace unicode

}  // namespace orbis
