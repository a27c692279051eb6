#pragma once
// libcurl, loaded when the first transfer needs it, so that a process that
// never transfers anything does not map it and the many libraries it needs.
// Its users call it through curlLibrary() instead of by the functions' names
// (linking those names would load it with the program).

#include <curl/curl.h>

namespace orbis {

struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
};

// Loads and initialises libcurl (curl_global_init) on the first call
// (thread-safe); ends the process with a message when it cannot, as a
// missing libcurl is a broken installation.
const CurlLibrary& curlLibrary();

}  // namespace orbis
