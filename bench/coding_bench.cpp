// Decoding a catalog-sized document (about 1 MB) from JSON and from both
// property-list formats, and encoding it back. Run on demand:
//   build-bench/bench/<target> --benchmark_filter=Coding

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Coding.hpp"

namespace {

using bedrock::Data;
using bedrock::Date;
using bedrock::Decoder;
using bedrock::Encoder;

// Times parsing, decoding and encoding of one synthetic catalog. A Catalog holds Items, which hold
// Assets, so coding the outer type runs the decode or encode of the inner ones through the
// container calls. The value is built once and shared, and the documents are encoded from it once
// and kept, so the decoding benchmarks read what the encode methods wrote: a key changed in a
// decode has to change in its matching encode too. After its loop, a benchmark passes its document
// to report for the throughput.
struct Asset {
    std::string url;
    std::optional<std::string> sha256;
    std::optional<std::vector<std::string>> modelIdentifiers;
    std::int64_t orientations = 0;
    std::optional<std::string> coordinates;

    static Asset decode(Decoder& decoder) {
        auto c = decoder.container();
        Asset asset;
        asset.url = c.decode<std::string>("URL");
        asset.sha256 = c.decodeIfPresent<std::string>("SHA256");
        asset.modelIdentifiers = c.decodeIfPresent<std::vector<std::string>>("ModelIdentifiers");
        asset.orientations = c.decode<std::int64_t>("Orientations");
        asset.coordinates = c.decodeIfPresent<std::string>("Coordinates");
        return asset;
    }
    // The optional fields use encodeIfPresent to pair with decodeIfPresent above. In the data from
    // makeCatalog only modelIdentifiers is ever empty, on assets 0 and 2 of an item.
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("URL", url);
        c.encodeIfPresent("SHA256", sha256);
        c.encodeIfPresent("ModelIdentifiers", modelIdentifiers);
        c.encode("Orientations", orientations);
        c.encodeIfPresent("Coordinates", coordinates);
    }
};

struct Item {
    std::string id;
    std::optional<std::string> label;
    std::optional<Date> goLive;
    std::optional<std::int64_t> rotation;
    std::optional<bool> synchronized;
    std::vector<Asset> assets;

    static Item decode(Decoder& decoder) {
        auto c = decoder.container();
        Item item;
        item.id = c.decode<std::string>("id");
        item.label = c.decodeIfPresent<std::string>("Label");
        item.goLive = c.decodeIfPresent<Date>("GoLive");
        item.rotation = c.decodeIfPresent<std::int64_t>("Rotation");
        item.synchronized = c.decodeIfPresent<bool>("Synchronized");
        item.assets = c.decode<std::vector<Asset>>("Assets");
        return item;
    }
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("id", id);
        c.encodeIfPresent("Label", label);
        c.encodeIfPresent("GoLive", goLive);
        c.encodeIfPresent("Rotation", rotation);
        c.encodeIfPresent("Synchronized", synchronized);
        c.encode("Assets", assets);
    }
};

struct Catalog {
    std::vector<Item> items;
    std::map<std::string, std::string> settings;

    static Catalog decode(Decoder& decoder) {
        auto c = decoder.container();
        return Catalog{c.decode<std::vector<Item>>("VideoItems"),
                       c.decode<std::map<std::string, std::string>>("Settings")};
    }
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("VideoItems", items);
        c.encode("Settings", settings);
    }
};

// The result depends on the item count alone, with no clock or random source, so runs stay
// comparable. For 1050 items it holds 4200 assets, 2100 of them with model identifiers, and 20
// settings.
Catalog makeCatalog(std::size_t items) {
    Catalog catalog;
    for (std::size_t i = 0; i < items; ++i) {
        Item item;
        item.id = "item-" + std::to_string(i);
        item.label = "Campaign video number " + std::to_string(i);
        item.goLive = Date{600000000.0 + static_cast<double>(i) * 3600};
        // Cycles through 0, 90, 180 and 270: item 6 gives 6 % 4 = 2, so 180.
        item.rotation = static_cast<std::int64_t>(i % 4) * 90;
        item.synchronized = i % 2 == 0;
        for (int a = 0; a < 4; ++a) {
            Asset asset;
            // Reads item.id, so the item may be moved into the catalog only after this inner loop
            // ends.
            asset.url = "https://cdn.example.test/catalog/videos/" + item.id + "/asset-" + std::to_string(a) + ".mp4";
            // 64 characters is the length of a SHA-256 in hex; asset 2 gets the letter c 64 times.
            asset.sha256 = std::string(64, static_cast<char>('a' + a));
            if (a % 2) asset.modelIdentifiers = std::vector<std::string>{"Model1,1", "Model2,4"};
            asset.orientations = a + 1;
            asset.coordinates = "(" + std::to_string(a) + ",0)";
            item.assets.push_back(std::move(asset));
        }
        catalog.items.push_back(std::move(item));
    }
    for (int s = 0; s < 20; ++s) catalog.settings["setting" + std::to_string(s)] = "value";
    return catalog;
}

const Catalog& catalog() {
    static const Catalog shared = makeCatalog(1050);  // about 1 MB of JSON
    return shared;
}

const Data& jsonDocument() {
    static const Data data = bedrock::JSONEncoder().encode(catalog());
    return data;
}

// The first call builds both documents, whichever format it asks for. The binary one comes from an
// encoder left at its default outputFormat, so it relies on that default being binary. A format
// other than xml gets the binary document.
const Data& plistDocument(bedrock::plist::Format format) {
    static const Data xml = [] {
        bedrock::PropertyListEncoder encoder;
        encoder.outputFormat = bedrock::plist::Format::xml;
        return encoder.encode(catalog());
    }();
    static const Data binary = bedrock::PropertyListEncoder().encode(catalog());
    return format == bedrock::plist::Format::xml ? xml : binary;
}

// Call it after the timed loop, when state.iterations() is final. Ten iterations over a document
// of 1,048,576 bytes count as 10,485,760 bytes processed, while document_kb stays at 1024 because
// it describes one document.
void report(benchmark::State& state, const Data& document) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.counters["document_kb"] = static_cast<double>(document.size()) / 1024.0;
}

// Stops at the parsed result, before a Catalog, Item or Asset is built, so the gap to
// CodingJSONDecode shows roughly what filling the model types costs.
void CodingJSONParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bedrock::JSONDecoder::parse(jsonDocument()));
    report(state, jsonDocument());
}

void CodingJSONDecode(benchmark::State& state) {
    bedrock::JSONDecoder decoder;
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decode<Catalog>(jsonDocument()));
    report(state, jsonDocument());
}

// The document is fetched before the loop, which keeps building and encoding the catalog out of
// the measured time. The decoded Catalog is a temporary, so freeing it is part of each iteration.
void CodingPlistDecodeXML(benchmark::State& state) {
    bedrock::PropertyListDecoder decoder;
    const Data& document = plistDocument(bedrock::plist::Format::xml);
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decode<Catalog>(document));
    report(state, document);
}

void CodingPlistDecodeBinary(benchmark::State& state) {
    bedrock::PropertyListDecoder decoder;
    const Data& document = plistDocument(bedrock::plist::Format::binary);
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decode<Catalog>(document));
    report(state, document);
}

// Reports against jsonDocument because that is the same catalog through the same default encoder,
// so the rate counts bytes of output.
void CodingJSONEncode(benchmark::State& state) {
    bedrock::JSONEncoder encoder;
    for (auto _ : state) benchmark::DoNotOptimize(encoder.encode(catalog()));
    report(state, jsonDocument());
}

BENCHMARK(CodingJSONParse)->Unit(benchmark::kMillisecond);
BENCHMARK(CodingJSONDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(CodingPlistDecodeXML)->Unit(benchmark::kMillisecond);
BENCHMARK(CodingPlistDecodeBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(CodingJSONEncode)->Unit(benchmark::kMillisecond);

}  // namespace
