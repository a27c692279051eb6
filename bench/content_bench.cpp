// The content catalog and the video file store. Run on demand:
//   build-bench/bench/vitrine_bench --benchmark_filter=Content
//
// ContentCatalogDecode: a channel catalog of 1,000 items (two assets each,
// relative paths resolved against the catalog's folder) from a binary and an
// XML property list. ContentFindOrInsert: 10,000 find-or-insert calls for
// distinct assets in one context, then one save, on a real SQLite file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "BedrockValue/Coding.hpp"
#include "Orbis/Paths.hpp"
#include "Stowage/PersistentContainer.hpp"
#include "Vitrine/ContentManagement/StoreManager.hpp"
#include "Vitrine/Models/VideoFile.hpp"
#include "Vitrine/Models/VideoItem.hpp"

namespace {

// Times decoding a generated property-list catalog into VideoItem values, and filling a fresh
// SQLite store with VideoFile records. Both benchmarks start from one temporary folder, made on
// the first call and also set as VITRINE_HOME, replacing an earlier value, so the process works in
// a data root of its own. That call has to come before code that looks up the application's paths.
// The decode benchmark encodes its tree before timing starts; the store benchmark gives each
// iteration an empty folder and a new StoreManager.
std::filesystem::path benchRoot() {
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vitrine-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        setenv("VITRINE_HOME", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return root;
}

// VideoItems is a dictionary keyed by item id, with the id repeated inside the item, which matches
// the map that Catalog decodes.
bedrock::Value catalogTree(int items) {
    bedrock::Dictionary videoItems;
    for (int i = 0; i < items; ++i) {
        std::string id = "item-" + std::to_string(i);
        bedrock::Array assets;
        assets.push_back(bedrock::Dictionary{{"URL", "https://cdn.example.test/" + id + "-l.mp4"},
                                             {"SHA256", std::string(64, 'a')},
                                             {"Orientations", "landscape"},
                                             {"DeviceDescriptor", bedrock::Dictionary{{"UserInterfaceIdiom", "pad"}}}});
        // Differs from the first asset on purpose for coverage: a relative path, no hash,
        // orientations as an array instead of a single string, and model identifiers instead of an
        // idiom. Each item thus takes the decoder through both shapes.
        assets.push_back(bedrock::Dictionary{
            {"URL", "videos/" + id + "-p.mp4"},
            {"Orientations", bedrock::Array{"portrait", "portraitUpsideDown"}},
            {"Coordinates", "(1,0)"},
            {"DeviceDescriptor", bedrock::Dictionary{{"ModelIdentifiers", bedrock::Array{"Kiosk1,1", "Kiosk2,1"}}}}});
        videoItems.set(id, bedrock::Dictionary{{"id", id},
                                               {"Label", "Item " + std::to_string(i)},
                                               {"GoLive", bedrock::Date{700000000}},
                                               {"GridSize", "2x1"},
                                               {"Rotation", 90},
                                               {"Synchronized", true},
                                               {"Assets", std::move(assets)}});
    }
    return bedrock::Dictionary{{"VideoItems", std::move(videoItems)}};
}

// Needs no encode, since the document is written straight from the value tree.
struct Catalog {
    std::map<std::string, vitrine::VideoItem> items;
    static Catalog decode(bedrock::Decoder& decoder) {
        return {decoder.container().decode<std::map<std::string, vitrine::VideoItem>>("VideoItems")};
    }
};

void ContentCatalogDecode(benchmark::State& state, bedrock::plist::Format format) {
    // Called for its side effect: VITRINE_HOME must be set before applicationSupport() is asked
    // for below.
    benchRoot();
    bedrock::PropertyListEncoder encoder;
    encoder.outputFormat = format;
    bedrock::Data data = encoder.write(catalogTree(1000));
    bedrock::PropertyListDecoder decoder;
    // Gives the decoder the folder against which paths such as videos/item-0-p.mp4 are resolved,
    // so it must be set before decoding.
    decoder.userInfo[vitrine::catalogBaseURLKey] = orbis::URL::fileURL(orbis::paths::applicationSupport());
    for (auto _ : state) {
        // Declared inside the loop, so destroying the 1,000 decoded items is timed along with
        // decoding them.
        Catalog catalog = decoder.decode<Catalog>(data);
        benchmark::DoNotOptimize(catalog.items.size());
    }
    state.counters["bytes"] = static_cast<double>(data.size());
    // The 1000 must match the count given to catalogTree above; items are counted, not their 2,000
    // assets.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(ContentCatalogDecode, binary, bedrock::plist::Format::binary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ContentCatalogDecode, xml, bedrock::plist::Format::xml)->Unit(benchmark::kMillisecond);

void ContentFindOrInsert(benchmark::State& state) {
    std::filesystem::path folder = benchRoot() / "store";
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The manager of the previous iteration has gone out of scope by now, so its database is
        // no longer in use through it when the folder is removed. On the first pass there is
        // nothing to remove.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        vitrine::StoreManager manager(folder / ("Model-" + std::to_string(round++) + ".sqlite"));
        auto context = manager.viewContext();
        state.ResumeTiming();
        for (int i = 0; i < 10000; ++i) {
            // Hash and address both carry i, so no two descriptors in an iteration are alike, and
            // the store starts empty.
            vitrine::VideoFileLookupDescriptor descriptor{
                "hash-" + std::to_string(i),
                orbis::URL::parse("https://cdn.example.test/v" + std::to_string(i) + ".mp4"),
                {}};
            auto record = vitrine::VideoFile::findOrInsert(descriptor, *context);
            record->setSha256Hash(descriptor.sha256Hash);
            record->setSourceURL(descriptor.sourceURL);
        }
        // One save for all 10,000 records, inside the timed part; saving within the loop above
        // would measure something else.
        context->save();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
// The fixed count gives three rounds, 30,000 calls in all, instead of letting the library choose a
// count from the measured time, which leaves out the paused setup.
BENCHMARK(ContentFindOrInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
