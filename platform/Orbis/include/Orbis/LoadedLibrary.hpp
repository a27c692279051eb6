#pragma once
// Libraries loaded at first use instead of with the program (libcurl,
// OpenSSL, libzip, ICU, Avahi's clients), so that a start maps only what it
// uses (docs/startup.md). Each is a
// table of the functions its users call, listed once in its header:
//
//   #define ORBIS_ZIP_FUNCTIONS(F) F(zip_, open) F(zip_, close) ...
//   struct ZipLibrary { ORBIS_ZIP_FUNCTIONS(ORBIS_LIBRARY_FUNCTION) };
//
// F(zip_, open) makes the member `open` of zip_open's own type and looks it
// up as "zip_open": a member cannot be bound to another function. Users call
// the library through its table, never by the functions' names: the build
// does not link these libraries, so such a call does not link.
//
// Loading gives the table, or why the library or one of its functions is not
// there. A caller that can go on without it fails what it was doing with
// that message; whether a program can go on at all is the program's call.

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

// A table's member for the function prefix##name (F in a table's list).
#define ORBIS_LIBRARY_FUNCTION(prefix, name) decltype(&::prefix##name) name;

namespace orbis {

template <typename Table>
class LoadedLibrary {
public:
    static LoadedLibrary success(Table table) { return LoadedLibrary(std::in_place_index<0>, table); }
    static LoadedLibrary failure(std::string error) { return LoadedLibrary(std::in_place_index<1>, std::move(error)); }

    bool isSuccess() const noexcept { return storage_.index() == 0; }
    bool isFailure() const noexcept { return storage_.index() == 1; }
    // The table of a success, nullptr for a failure.
    const Table* body() const noexcept { return std::get_if<0>(&storage_); }
    // Why the library is not there ("cannot load libzip.so.4: <the system
    // loader's reason>", "no zip_open in libzip.so.4"); empty for a success.
    std::string error() const {
        const std::string* error = std::get_if<1>(&storage_);
        return error ? *error : std::string();
    }

private:
    template <std::size_t I, typename V>
    LoadedLibrary(std::in_place_index_t<I> index, V&& value) : storage_(index, std::forward<V>(value)) {}

    std::variant<Table, std::string> storage_;
};

}  // namespace orbis
