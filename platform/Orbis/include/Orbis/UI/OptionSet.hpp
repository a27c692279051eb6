#pragma once
// A set of flags over an enumeration whose cases are single bits: control
// events, control states, accessibility traits, animation options and the
// like. OptionSet<E> combines with |, tests with contains().

#include <cstdint>
#include <type_traits>

namespace orbis::ui {

template <class E>
class OptionSet {
public:
    using Raw = std::underlying_type_t<E>;

    constexpr OptionSet() = default;
    constexpr OptionSet(E flag) : raw_(static_cast<Raw>(flag)) {}
    static constexpr OptionSet fromRaw(Raw raw) {
        OptionSet set;
        set.raw_ = raw;
        return set;
    }

    constexpr Raw rawValue() const { return raw_; }
    constexpr bool empty() const { return raw_ == 0; }
    constexpr bool contains(OptionSet other) const { return other.raw_ != 0 && (raw_ & other.raw_) == other.raw_; }
    constexpr bool intersects(OptionSet other) const { return (raw_ & other.raw_) != 0; }
    constexpr void insert(OptionSet other) { raw_ |= other.raw_; }
    constexpr void remove(OptionSet other) { raw_ &= static_cast<Raw>(~other.raw_); }

    friend constexpr OptionSet operator|(OptionSet a, OptionSet b) { return fromRaw(a.raw_ | b.raw_); }
    friend constexpr OptionSet operator&(OptionSet a, OptionSet b) { return fromRaw(a.raw_ & b.raw_); }
    friend constexpr bool operator==(OptionSet, OptionSet) = default;

private:
    Raw raw_ = 0;
};

template <class E>
constexpr OptionSet<E> operator|(E a, E b) {
    return OptionSet<E>(a) | OptionSet<E>(b);
}

}  // namespace orbis::ui
