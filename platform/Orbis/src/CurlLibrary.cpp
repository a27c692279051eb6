#include "Orbis/CurlLibrary.hpp"

#include <string>

#include "RuntimeLibrary.hpp"

namespace orbis {

LoadedLibrary<CurlLibrary> initializeCurl(LoadedLibrary<CurlLibrary> curl) {
    const CurlLibrary* loaded = curl.body();
    if (!loaded) return curl;
    if (CURLcode code = loaded->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return LoadedLibrary<CurlLibrary>::failure(std::string("libcurl cannot be initialised: ") +
                                                   loaded->easy_strerror(code));
    return curl;
}

const LoadedLibrary<CurlLibrary>& curlLibrary() {
    // Loaded and initialised once for the process, before any transfer,
    // whoever asks first; never destroyed: used until exit. ORBIS_CURL_SONAME:
    // the soname of the libcurl the build found.
    static const auto* curl = new auto(
        initializeCurl(runtime::load<CurlLibrary>(ORBIS_CURL_SONAME, ORBIS_LIBRARY_LOOKUPS(ORBIS_CURL_FUNCTIONS))));
    return *curl;
}

}  // namespace orbis
