#pragma once
// ICU's formats (libicui18n), loaded apart from the common library: most
// users of that never format a date (Orbis/ICULibrary.hpp).

#include <unicode/udat.h>

#include "Orbis/LoadedLibrary.hpp"

#define ORBIS_ICU_FORMAT_FUNCTIONS(F) \
    F(, udat_open)                    \
    F(, udat_format)                  \
    F(, udat_close)

namespace orbis {

struct ICUFormatLibrary {
    ORBIS_ICU_FORMAT_FUNCTIONS(ORBIS_LIBRARY_FUNCTION)
};

// Loaded on the first call (thread-safe), or why it could not be.
const LoadedLibrary<ICUFormatLibrary>& icuFormatLibrary();

}  // namespace orbis
