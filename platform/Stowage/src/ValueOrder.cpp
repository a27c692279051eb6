/*
 * Compares two values in memory, first by the rank of their kinds and, only when the ranks tie, by
 * content. The result is -1, 0 or 1.
 */
#include "ValueOrder.hpp"

#include <algorithm>

namespace stowage::detail {

namespace {

int rank(const bedrock::Value& v) {
    switch (v.kind()) {
        case bedrock::Value::Kind::null:
            return 0;
        case bedrock::Value::Kind::boolean:
        case bedrock::Value::Kind::integer:
        case bedrock::Value::Kind::real:
        case bedrock::Value::Kind::date:
            return 1;
        case bedrock::Value::Kind::text:
            return 2;
        default:
            return 3;
    }
}

double number(const bedrock::Value& v) {
    // A boolean counts as 1 or 0, so true sorts above the real 0.5.
    if (auto b = v.asBool()) return *b ? 1 : 0;
    if (auto d = v.asDate()) return d->timeIntervalSinceReferenceDate;
    return v.asReal().value_or(0);
}

// The casts make bytes from 0x80 up sort after ASCII even where char is signed. Once "less" is
// ruled out, equality alone decides between 0 and 1.
template <class T>
int compareBytes(const T& a, const T& b) {
    int c = std::lexicographical_compare_three_way(
                a.begin(), a.end(), b.begin(), b.end(),
                [](auto x, auto y) { return static_cast<unsigned char>(x) <=> static_cast<unsigned char>(y); }) < 0
                ? -1
                : 0;
    if (c) return c;
    return a == b ? 0 : 1;
}

}  // namespace

int compareValues(const bedrock::Value& a, const bedrock::Value& b) {
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
        case 0:
            return 0;
        case 1: {
            // Integers are compared as integers: as doubles, 9007199254740993 and 9007199254740992
            // would tie.
            if (a.isInteger() && b.isInteger()) {
                auto x = *a.asInteger(), y = *b.asInteger();
                return x < y ? -1 : (x > y ? 1 : 0);
            }
            double x = number(a), y = number(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case 2:
            return compareBytes(*a.asText(), *b.asText());
        default: {
            const bedrock::Data* x = a.asData();
            const bedrock::Data* y = b.asData();
            if (!x || !y) return 0;
            return compareBytes(*x, *y);
        }
    }
}

}  // namespace stowage::detail
