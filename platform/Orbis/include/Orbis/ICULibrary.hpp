#pragma once
// ICU, loaded when text first needs it (normalisation, case mapping,
// character boundaries, date formats), so that a process that never needs it
// does not map it (Orbis/LoadedLibrary.hpp). Its users call ICU's C functions
// through icuLibrary() or the helpers below, never by the functions' names
// nor through ICU's C++ classes (either would link ICU with the program).
// ICU's headers rename each C function after ICU's major version
// ("ubrk_open" is "ubrk_open_72"): the table's members and the names looked
// up follow.

#include <unicode/ubrk.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"
#include "Orbis/LoadedLibrary.hpp"

#define ORBIS_ICU_FUNCTIONS(F) \
    F(, u_strFromUTF8WithSub)  \
    F(, u_strToUTF8WithSub)    \
    F(, u_strToLower)          \
    F(, u_strToTitle)          \
    F(, unorm2_getNFCInstance) \
    F(, unorm2_normalize)      \
    F(, ubrk_open)             \
    F(, ubrk_following)        \
    F(, ubrk_isBoundary)       \
    F(, ubrk_close)

namespace orbis {

// The common library (libicuuc).
struct ICULibrary {
    ORBIS_ICU_FUNCTIONS(ORBIS_LIBRARY_FUNCTION)
};

// The common library, loaded on the first call (thread-safe), or why it could
// not be.
const LoadedLibrary<ICULibrary>& icuLibrary();

// Each helper leaves `status` as it is when it already holds a failure, sets
// it on a failure of its own (U_FILE_ACCESS_ERROR when ICU cannot be loaded),
// and then returns an empty text.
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
