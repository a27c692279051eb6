#include "Orbis/ZipLibrary.hpp"

#include "RuntimeLibrary.hpp"

namespace orbis {

const LoadedLibrary<ZipLibrary>& zipLibrary() {
    // ORBIS_ZIP_SONAME: the soname of the libzip the build found.
    static const auto* zip = new auto(runtime::load<ZipLibrary>(
        ORBIS_ZIP_SONAME, ORBIS_LIBRARY_LOOKUPS(ORBIS_ZIP_FUNCTIONS)));  // never destroyed: used until exit
    return *zip;
}

}  // namespace orbis
