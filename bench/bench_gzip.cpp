// Compressing a 64 MB text-like body at the default level: GZipArchiver
// against zlib alone in the same process, rounds interleaved (Rounds.hpp),
// wall-clock and processor time of all threads, medians and the medians of
// the rounds' ratios.
//
//   build-bench/bench/vitrine_gzip_bench [--megabytes 64] [--rounds 5]
//
// Like for like: zlib gets the archiver's settings (the default level, a
// 15-bit window with the gzip wrapper, memory level 9) and makes the whole
// member in one deflate call into a buffer of deflateBound bytes, a new one
// each time as the archiver's; the two members are compared at the end.

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Fetchwell/GZip.hpp"
#include "Rounds.hpp"

namespace {

using vitrine::bench::Side;

// Words from a small vocabulary in a fixed pseudo-random order: compresses
// to roughly a third, like logs or JSON.
bedrock::Data makeBody(std::size_t size) {
    static const char* const vocabulary[] = {
        "kiosk ", "video ", "store ", "wall ", "grid ",  "screen ", "loop ",     "item ", "asset ",   "play ",
        "idle ",  "menu ",  "badge ", "wifi ", "test ",  "upload ", "retry ",    "poll ", "channel ", "retail ",
        "the ",   "a ",     "of ",    "and ",  "to ",    "in ",     "is ",       "for ",  "on ",      "with ",
        "42 ",    "1080 ",  "2160 ",  "true ", "false ", "null ",   "{\"id\": ", "}, ",   "\n",       ". "};
    std::mt19937 random(20240);
    std::geometric_distribution<int> spacing(0.15);
    bedrock::Data out;
    out.reserve(size + 16);
    while (out.size() < size) {
        std::string_view word = vocabulary[random() % std::size(vocabulary)];
        out.insert(out.end(), word.begin(), word.end());
        // Now and then a number, so the text does not repeat too well.
        if (spacing(random) == 0) {
            std::string number = std::to_string(random() % 100000) + " ";
            out.insert(out.end(), number.begin(), number.end());
        }
    }
    out.resize(size);
    return out;
}

constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 9;

std::vector<unsigned char> zlibCompress(const bedrock::Data& input) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        std::abort();
    std::vector<unsigned char> output(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

}  // namespace

int main(int argc, char** argv) {
    long megabytes = 64;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
    }
    if (megabytes < 1 || megabytes > 2047 || rounds < 1) {
        std::fprintf(stderr, "usage: %s [--megabytes 1..2047] [--rounds R >= 1]\n", argv[0]);
        return 2;
    }
    const bedrock::Data body = makeBody(static_cast<std::size_t>(megabytes) << 20);
    const fetchwell::GZipArchiver archiver(body);
    bedrock::Data ours;
    std::vector<unsigned char> zlibs;

    std::printf("load average before: %s\n", vitrine::bench::loadAverage().c_str());
    std::vector<Side> sides;
    sides.push_back(
        {.name = "GZipArchiver", .run = [&] { ours = archiver.zip(fetchwell::GZipCompression::default_()); }});
    sides.push_back({.name = "zlib", .ours = false, .run = [&] { zlibs = zlibCompress(body); }});
    vitrine::bench::runRounds(sides, rounds);
    const bool same = ours.size() == zlibs.size() && std::equal(ours.begin(), ours.end(), zlibs.begin());
    vitrine::bench::report(std::to_string(megabytes) + " MB at the default level", sides);
    std::printf("  compressed to %.3f of the body; the two members are %s\n",
                static_cast<double>(ours.size()) / static_cast<double>(body.size()), same ? "the same" : "DIFFERENT");
    std::printf("\nload average after: %s\n", vitrine::bench::loadAverage().c_str());
    return same ? 0 : 1;
}
