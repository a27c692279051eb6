#pragma once
// One way to read a requirement of an adopting type: the type's own member
// of the requirement's name when it declares one, else the most specific
// default the caller gives. Every reader of a request requirement, a canned
// value, a polling or retry value, a hook and a signing input goes through
// here (docs/requests.md).
//
//   FETCHWELL_REQUIREMENT(timeoutInterval)            // once, in a namespace of the library
//
//   template <HTTPRequestableType R>
//   double timeoutInterval(const R& request) {
//       return requirement::read<requirements::timeoutInterval>(request, [](const auto&) { return 60.0; });
//   }
//
// A member counts in every form: a member function (static or not, called
// with the arguments the reader passes), a data member or a static constant.
// read() reads it on a const value; readStatic() reads a type-level
// requirement (a static function or constant) without a value.
//
// A member of the requirement's name that is declared but cannot be used
// (not const, not static where the type is read, private, ambiguous between
// two bases, or taking other arguments) stops the build with "`name` is
// declared but cannot be used ..."; it never silently falls back to the
// default. Adopting types must not be final (the check derives from them).

#include <type_traits>
#include <utility>

namespace fetchwell::requirement {

template <class>
inline constexpr bool alwaysFalse = false;

// The fallback of a requirement without default: it must be declared.
struct NoDefault {};
inline constexpr NoDefault noDefault{};

// The member `Req` names on `request`: called with `args` when it is a
// function, read when it is a value (no arguments); else `fallback(request)`.
// `usableOtherwise`: the member is used by another reader with other
// arguments (an overloaded hook), so failing here is no error.
template <class Req, bool usableOtherwise = false, class R, class Fallback, class... Args>
decltype(auto) read(const R& request, Fallback&& fallback, Args&&... args) {
    if constexpr (Req::template callable<R, Args...>) {
        return Req::call(request, std::forward<Args>(args)...);
    } else if constexpr (sizeof...(Args) == 0 && Req::template readable<R>) {
        return Req::value(request);
    } else {
        if constexpr (!usableOtherwise) Req::template requireNoUnusableMember<R>();
        if constexpr (std::is_same_v<std::remove_cvref_t<Fallback>, NoDefault>)
            Req::template requireDeclared<R>();
        else
            return std::forward<Fallback>(fallback)(request);
    }
}

// The static member `Req` names on R (a function called with `args`, or a
// constant); else `fallback()`.
template <class Req, class R, class Fallback, class... Args>
decltype(auto) readStatic(Fallback&& fallback, Args&&... args) {
    if constexpr (Req::template staticCallable<R, Args...>) {
        return Req::template callStatic<R>(std::forward<Args>(args)...);
    } else if constexpr (sizeof...(Args) == 0 && Req::template staticReadable<R>) {
        return Req::template staticValue<R>();
    } else {
        Req::template requireNoUnusableMember<R>();
        if constexpr (std::is_same_v<std::remove_cvref_t<Fallback>, NoDefault>)
            Req::template requireDeclared<R>();
        else
            return std::forward<Fallback>(fallback)();
    }
}

}  // namespace fetchwell::requirement

// Declares the requirement `name`: a tag type of that name for read() and
// readStatic(), which knows how to find, use and check such a member.
#define FETCHWELL_REQUIREMENT(name)                                                                            \
    struct name {                                                                                              \
        struct Marker {                                                                                        \
            int name;                                                                                          \
        };                                                                                                     \
        template <class T>                                                                                     \
        struct Probe : T, Marker {};                                                                           \
        /* Any member of this name in T (any kind or access, in any base) clashes with the marker's. */        \
        template <class T>                                                                                     \
        static constexpr bool declaredBy() {                                                                   \
            if constexpr (std::is_class_v<T> && !std::is_final_v<T>) return !requires {                        \
                    &Probe<T>::name;                                                                           \
                };                                                                                             \
            else                                                                                               \
                return false;                                                                                  \
        }                                                                                                      \
        template <class T, class... A>                                                                         \
        static constexpr bool callable = requires(const T& t, A&&... a) {                                      \
            t.name(std::forward<A>(a)...);                                                                     \
        };                                                                                                     \
        template <class T>                                                                                     \
        static constexpr bool readable = requires(const T& t) {                                                \
            t.name;                                                                                            \
        };                                                                                                     \
        template <class T, class... A>                                                                         \
        static constexpr bool staticCallable = requires(A && ... a) {                                          \
            T::name(std::forward<A>(a)...);                                                                    \
        };                                                                                                     \
        template <class T>                                                                                     \
        static constexpr bool staticReadable = requires {                                                      \
            requires !std::is_member_pointer_v<decltype(&T::name)>;                                            \
            T::name;                                                                                           \
        };                                                                                                     \
        template <class T, class... A>                                                                         \
        static decltype(auto) call(const T& t, A&&... a) {                                                     \
            return t.name(std::forward<A>(a)...);                                                              \
        }                                                                                                      \
        template <class T>                                                                                     \
        static decltype(auto) value(const T& t) {                                                              \
            return (t.name);                                                                                   \
        }                                                                                                      \
        template <class T, class... A>                                                                         \
        static decltype(auto) callStatic(A&&... a) {                                                           \
            return T::name(std::forward<A>(a)...);                                                             \
        }                                                                                                      \
        template <class T>                                                                                     \
        static decltype(auto) staticValue() {                                                                  \
            return (T::name);                                                                                  \
        }                                                                                                      \
        template <class T>                                                                                     \
        static constexpr void requireNoUnusableMember() {                                                      \
            static_assert(!declaredBy<T>(), "`" #name                                                          \
                                            "` is declared but cannot be used: make it public, "               \
                                            "unambiguous and const (static where the type is read), taking "   \
                                            "the arguments the library passes");                               \
        }                                                                                                      \
        template <class T>                                                                                     \
        static constexpr void requireDeclared() {                                                              \
            static_assert(::fetchwell::requirement::alwaysFalse<T>, "declare `" #name "`: it has no default"); \
        }                                                                                                      \
    }
