// The log's secret scanner over the value fuzzer's shapes nested inside one
// another (redaction_shapes.hpp), each inner one in a kind of string or
// container, the whole repeated: whatever the nesting, a text under 64 KiB
// is scanned within a quarter of its steps, on the first pass and on the
// second: each byte is looked at a bounded number of times, well before the
// scan would fail closed.
//
// A text may end in a note of a scan that ran out, as any logged text may:
// it is text, and lifts none of the scan's steps.
//
// Input: <levels> <size> then, for each level from the outside in, <shape>
// <wrap>, then the innermost value's bytes.
//   levels: 1 to 6 (its remainder by six, plus one); its top bit ends the
//           text in a note of a scan that ran out, of 15 digits
//   size:   the text's length, about size * 256 bytes (under 64 KiB)
//   shape:  as the value fuzzer picks one (its bit 6 the shape's option)
//   wrap:   the kind of string or container the next level stands in, and
//           (its high four bits) the name
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "RedactionScan.hpp"
#include "redaction_shapes.hpp"

namespace {

using namespace redaction_shapes;

// Says what ran out, on what text, then stops the run.
[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s (%zu bytes)\ntext: %s\n", what, text.size(), text.substr(0, 4096).c_str());
    std::abort();
}

// A quarter of the steps a scan is allowed.
std::size_t bound(std::string_view text) {
    return chronicle::redaction::Scanner::kStepsPerByte / 4 * (text.size() + 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t levels = data[0] % 6 + 1;
    const std::size_t length = std::min<std::size_t>((data[1] + 1) * 256u, (64u << 10) - 1);
    if (size < 2 + 2 * levels) return 0;
    const std::string_view value(reinterpret_cast<const char*>(data) + 2 + 2 * levels, size - 2 - 2 * levels);

    std::string inner = std::string(value) + std::string(kSecret);
    for (std::size_t level = levels; level-- > 0;) {
        const std::uint8_t shape = data[2 + 2 * level];
        const std::uint8_t wrap = data[3 + 2 * level];
        Parts parts;
        parts.before = inner;
        parts.option = (shape & 0x40) != 0;
        parts.name = kNames[wrap >> 4];
        parts.setting = kSettings[(wrap >> 4) % std::size(kSettings)];
        parts.credential = (wrap & 0x08) != 0;
        const std::string nested = wrapped(wrap & 0x07, inner);
        parts.before = nested;
        const Planted around = planted(shapeOf(shape), parts);
        inner = around.head + around.rest;
        // Each level escapes what it holds again: no larger than the text.
        if (inner.size() > length) inner.resize(length);
    }
    std::string text;
    while (text.size() + inner.size() <= length) text += inner;
    if (text.empty()) text = inner.substr(0, length);
    if ((data[0] & 0x80) != 0) text += "…<unscanned, 999999999999999 bytes>";

    chronicle::redaction::Scanner first(text);
    const std::optional<std::string> shown = first.run();
    if (first.ranOut() || first.steps() > bound(text)) fail("the first pass took too many steps", text);
    if (shown) {
        chronicle::redaction::Scanner second(*shown);
        second.run();
        if (second.ranOut() || second.steps() > bound(*shown)) fail("the second pass took too many steps", *shown);
    }
    // Held to two steps a byte, a scan runs out: what it shows is read the
    // same again, within the steps of its own length.
    constexpr auto never = std::chrono::steady_clock::time_point::max();
    chronicle::redaction::Scanner tight(text, false, 0, never, 2);
    const std::optional<std::string> held = tight.run();
    if (tight.ranOut() && chronicle::redaction::Scanner(*held, false, 0, never, 2).run())
        fail("a second pass over a scan that ran out changed it", *held);
    return 0;
}
