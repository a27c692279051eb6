#pragma once
// libzip, loaded when the first archive is written, so that starting the
// program does not map it and what it needs, OpenSSL among them
// (Orbis/LoadedLibrary.hpp). Include it from sources only.

#include <zip.h>

#include "Orbis/LoadedLibrary.hpp"

#define ORBIS_ZIP_FUNCTIONS(F)          \
    F(zip_, open)                       \
    F(zip_, close)                      \
    F(zip_, discard)                    \
    F(zip_, strerror)                   \
    F(zip_, error_init_with_code)       \
    F(zip_, error_strerror)             \
    F(zip_, error_fini)                 \
    F(zip_, error_set)                  \
    F(zip_, error_to_data)              \
    F(zip_, dir_add)                    \
    F(zip_, source_file)                \
    F(zip_, source_function)            \
    F(zip_, source_open)                \
    F(zip_, source_read)                \
    F(zip_, source_close)               \
    F(zip_, source_stat)                \
    F(zip_, source_error)               \
    F(zip_, source_get_file_attributes) \
    F(zip_, source_make_command_bitmap) \
    F(zip_, source_free)                \
    F(zip_, file_add)                   \
    F(zip_, set_file_compression)       \
    F(zip_, file_set_encryption)        \
    F(zip_, encryption_method_supported)

namespace orbis {

struct ZipLibrary {
    ORBIS_ZIP_FUNCTIONS(ORBIS_LIBRARY_FUNCTION)
};

// libzip, loaded on the first call (thread-safe), or why it could not be.
const LoadedLibrary<ZipLibrary>& zipLibrary();

}  // namespace orbis
