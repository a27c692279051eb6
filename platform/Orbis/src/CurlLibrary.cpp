#include "Orbis/CurlLibrary.hpp"

#include "RuntimeLibrary.hpp"

namespace orbis {

namespace {

using runtime::resolve;

CurlLibrary load() {
    // The soname the headers were made for.
    void* library = runtime::openLibrary("libcurl.so.4");
    CurlLibrary curl{};
    resolve(library, "curl_global_init", curl.global_init);
    resolve(library, "curl_easy_init", curl.easy_init);
    resolve(library, "curl_easy_setopt", curl.easy_setopt);
    resolve(library, "curl_easy_getinfo", curl.easy_getinfo);
    resolve(library, "curl_easy_perform", curl.easy_perform);
    resolve(library, "curl_easy_reset", curl.easy_reset);
    resolve(library, "curl_easy_cleanup", curl.easy_cleanup);
    resolve(library, "curl_slist_append", curl.slist_append);
    resolve(library, "curl_slist_free_all", curl.slist_free_all);
    resolve(library, "curl_multi_init", curl.multi_init);
    resolve(library, "curl_multi_setopt", curl.multi_setopt);
    resolve(library, "curl_multi_add_handle", curl.multi_add_handle);
    resolve(library, "curl_multi_remove_handle", curl.multi_remove_handle);
    resolve(library, "curl_multi_perform", curl.multi_perform);
    resolve(library, "curl_multi_poll", curl.multi_poll);
    resolve(library, "curl_multi_wakeup", curl.multi_wakeup);
    resolve(library, "curl_multi_info_read", curl.multi_info_read);
    resolve(library, "curl_multi_cleanup", curl.multi_cleanup);
    // Once for the process, before any transfer, whoever loads it first.
    curl.global_init(CURL_GLOBAL_DEFAULT);
    return curl;
}

}  // namespace

const CurlLibrary& curlLibrary() {
    static const CurlLibrary curl = load();
    return curl;
}

}  // namespace orbis
