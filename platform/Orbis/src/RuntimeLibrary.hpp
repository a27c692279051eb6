#pragma once
// Libraries loaded on first use instead of at start. A missing library or
// symbol is a broken installation, as it would be had the program linked it.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// A macro's value as text, for names and sonames taken from a library's
// headers ("libssl.so." ORBIS_RUNTIME_TEXT(OPENSSL_SHLIB_VERSION)).
#define ORBIS_RUNTIME_TEXT(x) ORBIS_RUNTIME_UNEXPANDED_TEXT(x)
#define ORBIS_RUNTIME_UNEXPANDED_TEXT(x) #x

namespace orbis::runtime {

// Never unloaded.
inline void* openLibrary(const char* name) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        std::fprintf(stderr, "orbis: cannot load %s: %s\n", name, dlerror());
        std::abort();
    }
    return library;
}

template <typename Function>
void resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function) {
        std::fprintf(stderr, "orbis: no %s in its library\n", name);
        std::abort();
    }
}

}  // namespace orbis::runtime
