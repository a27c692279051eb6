#include "Orbis/CurlLibrary.hpp"

#include "RuntimeLibrary.hpp"

namespace orbis {

namespace {

LoadedLibrary<CurlLibrary> load() {
    // ORBIS_CURL_SONAME: the soname of the libcurl the build found.
    auto curl = runtime::load<CurlLibrary>(ORBIS_CURL_SONAME, ORBIS_LIBRARY_LOOKUPS(ORBIS_CURL_FUNCTIONS));
    // Once for the process, before any transfer, whoever loads it first.
    if (const CurlLibrary* loaded = curl.body()) loaded->global_init(CURL_GLOBAL_DEFAULT);
    return curl;
}

}  // namespace

const LoadedLibrary<CurlLibrary>& curlLibrary() {
    static const auto* curl = new auto(load());  // never destroyed: used until exit
    return *curl;
}

}  // namespace orbis
