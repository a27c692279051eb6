#include "Orbis/ZipLibrary.hpp"

#include "RuntimeLibrary.hpp"

namespace orbis {

namespace {

using runtime::resolve;

ZipLibrary load() {
    // The soname the headers were made for.
    void* library = runtime::openLibrary("libzip.so.4");
    ZipLibrary zip{};
    resolve(library, "zip_open", zip.open);
    resolve(library, "zip_close", zip.close);
    resolve(library, "zip_discard", zip.discard);
    resolve(library, "zip_strerror", zip.strerror);
    resolve(library, "zip_error_init_with_code", zip.error_init_with_code);
    resolve(library, "zip_error_strerror", zip.error_strerror);
    resolve(library, "zip_error_fini", zip.error_fini);
    resolve(library, "zip_dir_add", zip.dir_add);
    resolve(library, "zip_source_file", zip.source_file);
    resolve(library, "zip_source_free", zip.source_free);
    resolve(library, "zip_file_add", zip.file_add);
    resolve(library, "zip_set_file_compression", zip.set_file_compression);
    resolve(library, "zip_file_set_encryption", zip.file_set_encryption);
    resolve(library, "zip_encryption_method_supported", zip.encryption_method_supported);
    resolve(library, "zip_register_progress_callback_with_state", zip.register_progress_callback_with_state);
    return zip;
}

}  // namespace

const ZipLibrary& zipLibrary() {
    static const ZipLibrary zip = load();
    return zip;
}

}  // namespace orbis
