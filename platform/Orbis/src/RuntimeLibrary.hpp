#pragma once
// Loading a table of functions (Orbis/LoadedLibrary.hpp) from its library:
//
//   runtime::load<ZipLibrary>("libzip.so.4", ORBIS_LIBRARY_LOOKUPS(ORBIS_ZIP_FUNCTIONS))

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "Orbis/LoadedLibrary.hpp"

// A macro's value as text: names and sonames taken from a library's headers
// ("libssl.so." ORBIS_RUNTIME_TEXT(OPENSSL_SHLIB_VERSION); ICU's renamed
// functions).
#define ORBIS_RUNTIME_TEXT(x) ORBIS_RUNTIME_UNEXPANDED_TEXT(x)
#define ORBIS_RUNTIME_UNEXPANDED_TEXT(x) #x

// What looks up every function of a table's list, by the names the list's
// tokens make.
#define ORBIS_LIBRARY_LOOKUPS(functions) [](auto& table, auto&& resolve) { functions(ORBIS_LIBRARY_LOOKUP) }
#define ORBIS_LIBRARY_LOOKUP(prefix, name) resolve(table.name, ORBIS_RUNTIME_TEXT(prefix##name));

namespace orbis::runtime {

// Opens `soname` (never to be unloaded) and looks up each of the table's
// functions; the first that is missing makes the failure.
template <typename Table, typename Lookups>
LoadedLibrary<Table> load(const char* soname, Lookups lookups) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) return LoadedLibrary<Table>::failure(std::string("cannot load ") + soname + ": " + dlerror());
    Table table{};
    const char* missing = nullptr;
    lookups(table, [&](auto& function, const char* name) {
        if (missing) return;
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        if (!function) missing = name;
    });
    if (missing) return LoadedLibrary<Table>::failure(std::string("no ") + missing + " in " + soname);
    return LoadedLibrary<Table>::success(table);
}

}  // namespace orbis::runtime
