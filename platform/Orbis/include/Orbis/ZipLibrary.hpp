#pragma once
// libzip, loaded when the first archive is written, so that starting the
// program does not map it and what it needs (OpenSSL among them). Its users
// call it through zipLibrary() instead of by the functions' names (linking
// those names would load it with the program). Include it from sources only.

#include <zip.h>

namespace orbis {

struct ZipLibrary {
    decltype(&::zip_open) open;
    decltype(&::zip_close) close;
    decltype(&::zip_discard) discard;
    decltype(&::zip_strerror) strerror;
    decltype(&::zip_error_init_with_code) error_init_with_code;
    decltype(&::zip_error_strerror) error_strerror;
    decltype(&::zip_error_fini) error_fini;
    decltype(&::zip_dir_add) dir_add;
    decltype(&::zip_source_file) source_file;
    decltype(&::zip_source_free) source_free;
    decltype(&::zip_file_add) file_add;
    decltype(&::zip_set_file_compression) set_file_compression;
    decltype(&::zip_file_set_encryption) file_set_encryption;
    decltype(&::zip_encryption_method_supported) encryption_method_supported;
    decltype(&::zip_register_progress_callback_with_state) register_progress_callback_with_state;
};

// Loads libzip on the first call (thread-safe); ends the process with a
// message when it cannot, as a missing libzip is a broken installation.
const ZipLibrary& zipLibrary();

}  // namespace orbis
