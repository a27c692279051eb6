#pragma once
// libcurl, loaded when the first transfer needs it, so that a process that
// never transfers anything does not map it and the many libraries it needs
// (Orbis/LoadedLibrary.hpp).

#include <curl/curl.h>

#include "Orbis/LoadedLibrary.hpp"

#define ORBIS_CURL_FUNCTIONS(F)   \
    F(curl_, global_init)         \
    F(curl_, easy_strerror)       \
    F(curl_, easy_init)           \
    F(curl_, easy_setopt)         \
    F(curl_, easy_getinfo)        \
    F(curl_, easy_perform)        \
    F(curl_, easy_reset)          \
    F(curl_, easy_cleanup)        \
    F(curl_, slist_append)        \
    F(curl_, slist_free_all)      \
    F(curl_, multi_init)          \
    F(curl_, multi_setopt)        \
    F(curl_, multi_add_handle)    \
    F(curl_, multi_remove_handle) \
    F(curl_, multi_perform)       \
    F(curl_, multi_poll)          \
    F(curl_, multi_wakeup)        \
    F(curl_, multi_info_read)     \
    F(curl_, multi_cleanup)

namespace orbis {

struct CurlLibrary {
    ORBIS_CURL_FUNCTIONS(ORBIS_LIBRARY_FUNCTION)
};

// libcurl, loaded and initialised (curl_global_init) on the first call
// (thread-safe), or why it could not be loaded or initialised: every
// session's tasks then fail with that.
const LoadedLibrary<CurlLibrary>& curlLibrary();

// What curlLibrary() does with a loaded libcurl: runs curl_global_init, and
// a refusal makes the failure ("libcurl cannot be initialised: <libcurl's
// reason>"). A failure to load is passed on as it is.
LoadedLibrary<CurlLibrary> initializeCurl(LoadedLibrary<CurlLibrary> curl);

}  // namespace orbis
