#pragma once
// The readable, unqualified name of a type for messages such as "JSON
// decoding failure for type: StoresPage".
//
// A type names itself with a static member:
//
//   struct StoresPage {
//       static constexpr std::string_view typeName = "StoresPage";
//       ...
//   };
//
// or the trait is specialised for it (fetchwell::TypeName<T>::value). Types
// that do neither get their declared name as the compiler spells it, without
// namespaces.

#include <string>
#include <string_view>
#include <vector>

#include "BedrockValue/Value.hpp"

namespace fetchwell {

namespace detail {

template <class T>
constexpr std::string_view compilerTypeName() {
    std::string_view text = __PRETTY_FUNCTION__;  // "... [with T = ns::Name; ...]"
    std::size_t start = text.find("T = ");
    if (start == std::string_view::npos) return "Unknown";
    start += 4;
    std::size_t end = text.find_first_of(";]", start);
    return text.substr(start, end - start);
}

// Drops namespace qualifiers outside template arguments.
constexpr std::string_view unqualified(std::string_view name) {
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':')
            start = i + 2;
    }
    return name.substr(start);
}

}  // namespace detail

template <class T>
struct TypeName {
    static std::string value() {
        if constexpr (requires { T::typeName(); })
            return std::string(T::typeName());
        else if constexpr (requires { T::typeName; })
            return std::string(T::typeName);
        else
            return std::string(detail::unqualified(detail::compilerTypeName<T>()));
    }
};

template <>
struct TypeName<bedrock::Data> {
    static std::string value() { return "Data"; }
};
template <>
struct TypeName<std::string> {
    static std::string value() { return "String"; }
};
template <>
struct TypeName<bool> {
    static std::string value() { return "Bool"; }
};
template <>
struct TypeName<int> {
    static std::string value() { return "Int"; }
};
template <>
struct TypeName<long> {
    static std::string value() { return "Int"; }
};
template <>
struct TypeName<double> {
    static std::string value() { return "Double"; }
};
template <class T, class A>
struct TypeName<std::vector<T, A>> {
    static std::string value() { return "Array<" + TypeName<T>::value() + ">"; }
};

template <class T>
std::string typeName() {
    return TypeName<T>::value();
}

}  // namespace fetchwell
