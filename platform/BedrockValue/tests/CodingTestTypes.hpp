/*
 * Gives the coding tests values that can be written, read back and compared. A record pairs a
 * static decode, which reads named keys from a container, with an encode that writes the same
 * keys, so the two must change together. Catalog hands its nested records, maps and rows to the
 * library, which calls back into Item and Store. The enumeration and Level travel as raw values
 * instead, text for one and an integer for the other. sampleCatalog builds the shared input, and
 * the defaulted equality operators let a test compare a whole result at once.
 */
#pragma once
// Record types shared by the coding tests: a store record in the shape the
// services send, a raw-value enumeration, and a small catalog that nests them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "BedrockValue/Coding.hpp"

namespace codingtest {

using bedrock::Data;
using bedrock::Date;
using bedrock::Decoder;
using bedrock::Encoder;

enum class SelectionMethod { manualEntry, exhibd, storePicker };

inline std::string rawValue(SelectionMethod method) {
    switch (method) {
        case SelectionMethod::manualEntry:
            return "manualEntry";
        case SelectionMethod::exhibd:
            return "exhibd";
        case SelectionMethod::storePicker:
            return "storePicker";
    }
    return {};
}

// The type_identity argument holds no data; it picks this overload, since a return type alone
// cannot. Matching goes through rawValue and is exact, so "Exhibd" gives nullopt. A new enumerator
// has to join this list as well as the switch, or its text would be written but not read back.
inline std::optional<SelectionMethod> fromRawValue(std::type_identity<SelectionMethod>, std::string_view text) {
    for (auto method : {SelectionMethod::manualEntry, SelectionMethod::exhibd, SelectionMethod::storePicker})
        if (rawValue(method) == text) return method;
    return std::nullopt;
}

// A class-shaped raw value with an integer raw value.
struct Level {
    int value = 0;
    int rawValue() const { return value; }
    static std::optional<Level> fromRawValue(int raw) {
        // Accepts 0 to 3; a raw 9 gives nullopt, which the decoding tests expect to surface as
        // dataCorrupted.
        if (raw < 0 || raw > 3) return std::nullopt;
        return Level{raw};
    }
    bool operator==(const Level&) const = default;
};

struct Store : bedrock::JSONDecodable<Store>, bedrock::JSONEncodable<Store> {
    std::int64_t keldaId = 0;
    std::optional<std::int64_t> hqKeldaId;
    std::string storeName;
    std::optional<std::string> city;
    std::optional<double> latitude;

    static Store decode(Decoder& decoder) {
        auto c = decoder.container();
        Store store;
        store.keldaId = c.decode<std::int64_t>("keldaId");
        store.hqKeldaId = c.decodeIfPresent<std::int64_t>("hqKeldaId");
        store.storeName = c.decode<std::string>("storeName");
        store.city = c.decodeIfPresent<std::string>("city");
        store.latitude = c.decodeIfPresent<double>("latitude");
        return store;
    }

    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("keldaId", keldaId);
        c.encodeIfPresent("hqKeldaId", hqKeldaId);
        c.encode("storeName", storeName);
        c.encodeIfPresent("city", city);
        c.encodeIfPresent("latitude", latitude);
    }

    // The defaulted comparison covers the base classes too, so they must stay comparable.
    bool operator==(const Store&) const = default;
};

struct Item {
    std::string name;
    std::optional<int> count;
    Date added;
    Data blob;
    SelectionMethod method = SelectionMethod::manualEntry;
    std::optional<Level> level;

    static Item decode(Decoder& decoder) {
        auto c = decoder.container();
        // Braced initializers run in member order, so name is read first and an item with several
        // bad members reports the earliest.
        return Item{
            .name = c.decode<std::string>("name"),
            .count = c.decodeIfPresent<int>("count"),
            .added = c.decode<Date>("added"),
            .blob = c.decode<Data>("blob"),
            .method = c.decode<SelectionMethod>("method"),
            .level = c.decodeIfPresent<Level>("level"),
        };
    }

    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("name", name);
        c.encodeIfPresent("count", count);
        c.encode("added", added);
        c.encode("blob", blob);
        c.encode("method", method);
        c.encodeIfPresent("level", level);
    }

    bool operator==(const Item&) const = default;
};

struct Catalog {
    std::string title;
    std::vector<Item> items;
    std::map<std::string, Store> stores;
    std::vector<std::vector<int>> grid;
    bedrock::Value extra;

    static Catalog decode(Decoder& decoder) {
        auto c = decoder.container();
        Catalog catalog;
        catalog.title = c.decode<std::string>("title");
        catalog.items = c.decode<std::vector<Item>>("items");
        catalog.stores = c.decode<std::map<std::string, Store>>("stores");
        catalog.grid = c.decode<std::vector<std::vector<int>>>("grid");
        // Reading a Value accepts null, but the key itself must be there.
        catalog.extra = c.decode<bedrock::Value>("extra");
        return catalog;
    }

    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("title", title);
        c.encode("items", items);
        c.encode("stores", stores);
        c.encode("grid", grid);
        c.encode("extra", extra);
    }

    bool operator==(const Catalog&) const = default;
};

inline Catalog sampleCatalog() {
    Catalog catalog;
    catalog.title = "Spring / Summer";
    // Dates here are whole seconds because XML property lists keep no fractions, and extra below
    // holds no null because property lists cannot store one; either would break the round trip.
    catalog.items = {
        Item{"intro", 3, Date{600000000}, Data{0, 1, 2, 255}, SelectionMethod::exhibd, Level{2}},
        Item{"outro", std::nullopt, Date{-1000}, Data{}, SelectionMethod::storePicker, std::nullopt},
    };
    Store london;
    london.keldaId = 42;
    london.storeName = "High Street";
    london.city = "London";
    london.latitude = 51.5;
    Store bare;
    bare.keldaId = -7;
    bare.storeName = "Kiosk";
    catalog.stores = {{"london", london}, {"bare", bare}};
    catalog.grid = {{1, 2}, {}, {3}};
    catalog.extra = bedrock::Dictionary{{"flag", true}, {"ratio", 0.25}, {"names", bedrock::Array{"a", "b"}}};
    return catalog;
}

}  // namespace codingtest
