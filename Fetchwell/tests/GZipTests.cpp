/*
 * Checks gzip packing and unpacking three ways: against each other, against a small reader built
 * straight on zlib, and against the gzip command, which the shell must be able to find. The larger
 * inputs come from seeded generators, so a failure repeats with the same bytes. The failure tests
 * cut or damage a good member, then check the error case and text through one helper that catches
 * GZipError. The last tests move up to HTTP requests, where the encoder must pack the body and
 * mark the header, and end with a round trip through a loopback server.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Chronicle/ErrorLoggable.hpp"
#include "Fetchwell/GZip.hpp"
#include "Fetchwell/HTTPGzipContentEncoder.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "FetchwellTestTypes.hpp"
#include "LoopbackServer.hpp"
#include "RunLoopSpin.hpp"
#include "TestSupport.hpp"

namespace fetchwell {
namespace {

using bedrock::Data;
using fetchwelltest::bytes;
using fetchwelltest::text;

// Ends in ": " so a test can append a detail to get a whole message, or match the prefix alone
// where the detail is left open.
constexpr const char* kBufferPrefix = "No progress is possible or there was not enough room in the output buffer: ";

// Text-like bytes: words drawn from a small vocabulary, fixed seed.
Data words(std::size_t size, unsigned seed = 7) {
    static const char* const vocabulary[] = {"kiosk ", "video ", "store ", "wall ", "grid ", "screen ",
                                             "loop ",  "item ",  "asset ", "play ", "idle ", "menu\n"};
    // The standard fixes the sequence mt19937 gives for a seed. The plain modulo below keeps the
    // choice of words just as fixed, while a standard distribution may differ between libraries.
    std::mt19937 random(seed);
    Data out;
    // The loop may run past the target by part of a word. The longest word has 7 bytes, so at most
    // 6 extra bytes are added and 8 spare ones avoid a reallocation.
    out.reserve(size + 8);
    while (out.size() < size) {
        std::string_view word = vocabulary[random() % std::size(vocabulary)];
        out.insert(out.end(), word.begin(), word.end());
    }
    // Cuts the last word off where needed, so the result has exactly the requested size.
    out.resize(size);
    return out;
}

// Keeps the low 8 bits of each draw. Bytes like these hardly repeat, so deflate finds nothing to
// shorten and the output is about as large as the input, which the word lists never cause.
Data noise(std::size_t size) {
    std::mt19937 random(11);
    Data out(size);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
    return out;
}

// An independent reader of one gzip member, straight over zlib.
Data gunzipWithZlib(const Data& member) {
    // Zeroed allocator fields tell zlib to use its own allocation functions.
    z_stream stream{};
    // 15 asks for the largest window, 32 KB, and adding 16 makes zlib accept a gzip wrapper only.
    // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    Data out;
    std::vector<std::uint8_t> chunk(1 << 16);
    stream.next_in = const_cast<Bytef*>(member.data());
    stream.avail_in = static_cast<uInt>(member.size());
    int status = Z_OK;
    // Each round hands zlib an empty 64 KB chunk and keeps the part it filled. Z_STREAM_END comes
    // only after the checksum and length in the trailer have matched. Input that stops early ends
    // the loop too, because inflate then reports that it can make no progress.
    while (status == Z_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
    }
    EXPECT_EQ(status, Z_STREAM_END) << (stream.msg ? stream.msg : "");
    // inflate stops at the end of the first member, so bytes behind it would still be counted
    // here.
    EXPECT_EQ(stream.avail_in, 0u) << "one member, nothing after it";
    inflateEnd(&stream);
    return out;
}

// Output of a shell command, read through a pipe.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    // pclose gives the wait status of the shell, which is 0 only for a normal exit with code 0. A
    // command that fails is therefore reported even if its output looks right.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// False means either that nothing was thrown or that the GZipError had another case. The message
// is filled in both for a right and a wrong case, but stays untouched if nothing was thrown.
// Exceptions of other types pass through to gtest.
bool isGZipError(const std::function<void()>& body, GZipErrorCase expected, std::string* message = nullptr) {
    try {
        body();
    } catch (const GZipError& error) {
        if (message) *message = error.message();
        return error.errorCase() == expected;
    }
    return false;
}

struct RoundTrip {
    const char* name;
    Data input;
    GZipCompression level;
};

// Covers tiny input, input that packs well, noise that does not and a long run of one value, at
// several levels. Empty input must stay out of this list: zip returns it as it is, so it would
// fail the check for a minimum size.
std::vector<RoundTrip> roundTrips() {
    return {
        {"one byte", bytes("x"), GZipCompression::default_()},
        {"small text", bytes("Hello, kiosk. Hello, kiosk. Hello, kiosk."), GZipCompression::default_()},
        {"small text, no compression", bytes("Hello, kiosk."), GZipCompression::none()},
        {"3 MB of words, default", words(3 << 20), GZipCompression::default_()},
        {"3 MB of words, best speed", words(3 << 20), GZipCompression::bestSpeed()},
        {"1 MB of words, best compression", words(1 << 20), GZipCompression::bestCompression()},
        {"1 MB of noise, default", noise(1 << 20), GZipCompression::default_()},
        {"1 MB of noise, no compression", noise(1 << 20), GZipCompression::none()},
        {"8 MB of zeros", Data(8 << 20, 0), GZipCompression::default_()},
    };
}

TEST(GZipTests, ZipMakesOneMemberThatEveryReaderReadsBack) {
    vitrine::testing::TemporaryDirectory folder;
    for (const RoundTrip& c : roundTrips()) {
        SCOPED_TRACE(c.name);
        Data zipped = GZipArchiver(c.input).zip(c.level);
        // A gzip member has a header of at least 10 bytes and a trailer of 8, so 18 is the lower
        // bound. This is an ASSERT because the next lines index into the data.
        ASSERT_GE(zipped.size(), 18u);
        EXPECT_EQ(zipped[0], 0x1F);
        EXPECT_EQ(zipped[1], 0x8B);
        EXPECT_EQ(GZipUnarchiver(zipped).unzip(), c.input);
        EXPECT_EQ(gunzipWithZlib(zipped), c.input);

        std::filesystem::path file = folder / "member.gz";
        // The string is only a byte container here. It is built from iterators, so zero bytes
        // inside the member are kept.
        vitrine::testing::writeFile(file, text(zipped));
        EXPECT_EQ(commandOutput("gzip -dc '" + file.string() + "'"), text(c.input));
    }
}

TEST(GZipTests, UnzipReadsWhatTheGzipCommandWrites) {
    vitrine::testing::TemporaryDirectory folder;
    Data original = words(1 << 20, 3);
    vitrine::testing::writeFile(folder / "plain.txt", text(original));
    // By default gzip stores the name of the file in the header, so this member can have an
    // optional field ahead of its data that the reader must step over.
    std::string zipped = commandOutput("gzip -9 -c '" + (folder / "plain.txt").string() + "'");
    EXPECT_EQ(GZipUnarchiver(bytes(zipped)).unzip(), original);
}

TEST(GZipTests, EmptyAndAlreadyZippedInputStayAsTheyAre) {
    EXPECT_EQ(GZipArchiver(Data{}).zip(), Data{});
    // Two magic bytes followed by plain text are no real member, yet they come back unchanged: zip
    // decides by the magic and does not check the rest.
    const Data magicOnly{0x1F, 0x8B, 'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'};
    EXPECT_EQ(GZipArchiver(magicOnly).zip(), magicOnly);
    Data zipped = GZipArchiver(bytes("once")).zip();
    // Asks for another level on purpose. Equal bytes show that the second call did not pack the
    // data again.
    EXPECT_EQ(GZipArchiver(zipped).zip(GZipCompression::bestCompression()), zipped);
}

TEST(GZipTests, UnzipReturnsInputWithoutTheMagicUnchanged) {
    // Includes half of the magic and the magic in reverse order, so both bytes must be present and
    // in place before unzip tries to inflate.
    const Data cases[] = {Data{}, bytes("plain text, not gzip"), Data{0x1F}, Data{0x8B, 0x1F, 0x00}};
    for (const Data& input : cases) EXPECT_EQ(GZipUnarchiver(input).unzip(), input) << text(input);
}

TEST(GZipTests, MemberCutShortIsABufferError) {
    Data zipped = GZipArchiver(words(200000)).zip();
    // The cuts leave the magic alone, a header without data, half of the member, all data without
    // the trailer, and a trailer short of one byte. Even the shortest keeps both magic bytes; with
    // fewer, the input would count as plain and come back without an error.
    const std::size_t cuts[] = {2, 10, zipped.size() / 2, zipped.size() - 8, zipped.size() - 1};
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        Data truncated(zipped.begin(), zipped.begin() + static_cast<std::ptrdiff_t>(cut));
        std::string message;
        EXPECT_TRUE(isGZipError([&] { GZipUnarchiver(truncated).unzip(); }, GZipErrorCase::buffer, &message));
        // Only the start is compared, since the text behind the prefix comes from zlib.
        EXPECT_EQ(message.rfind(kBufferPrefix, 0), 0u) << message;
    }
}

TEST(GZipTests, CorruptMemberIsADataError) {
    const Data zipped = GZipArchiver(words(50000)).zip();
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
        const char* zlibText;
    };
    // Byte 2 of a member names the compression method, where 8 is deflate. Byte 10 is the first
    // deflate byte, as this header has no optional fields; 0xFF sets its block type bits to 3,
    // which is reserved. The last 8 bytes hold the CRC and then the length, 4 bytes each. XOR with
    // 0xFF flips all bits of a byte, so the new value is sure to differ.
    const Case cases[] = {
        {"unknown compression method", 2, 7, "unknown compression method"},
        {"reserved block type", 10, 0xFF, "invalid block type"},
        {"wrong CRC", zipped.size() - 8, static_cast<std::uint8_t>(zipped[zipped.size() - 8] ^ 0xFF),
         "incorrect data check"},
        {"wrong length", zipped.size() - 4, static_cast<std::uint8_t>(zipped[zipped.size() - 4] ^ 0xFF),
         "incorrect length check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Data corrupt = zipped;
        corrupt[c.offset] = c.value;
        std::string message;
        EXPECT_TRUE(isGZipError([&] { GZipUnarchiver(corrupt).unzip(); }, GZipErrorCase::data, &message));
        EXPECT_EQ(message, std::string("The input data was corrupted: ") + c.zlibText);
    }
}

TEST(GZipTests, LevelZlibRefusesIsAStreamError) {
    // zlib takes levels from -1 to 9, so 10 and -2 are the nearest values outside the range.
    for (int level : {42, 10, -2}) {
        std::string message;
        EXPECT_TRUE(isGZipError([&] { GZipArchiver(bytes("abc")).zip(GZipCompression(level)); }, GZipErrorCase::stream,
                                &message))
            << level;
        // zlib leaves no message of its own for a refused level, so the fallback text follows the
        // prefix.
        EXPECT_EQ(message, "Stream structure was inconsistent: unknown gzip error");
    }
}

TEST(GZipTests, MessagesByCase) {
    const std::pair<GZipError, std::string> cases[] = {
        {GZipError::stream("s"), "Stream structure was inconsistent: s"},
        {GZipError::data("d"), "The input data was corrupted: d"},
        {GZipError::memory("m"), "Not enough memory: m"},
        {GZipError::buffer("b"), std::string(kBufferPrefix) + "b"},
        {GZipError::version("v"), "The zlib library version is incompatible with the version assumed by the caller: v"},
        {GZipError::unknown("need dictionary", 2), "Unknown error occurred. Code: 2. Message: need dictionary"},
        {GZipError::unknown("", -7), "Unknown error occurred. Code: -7. Message: "},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.message(), message);
        EXPECT_STREQ(error.what(), message.c_str());
    }
}

TEST(GZipTests, BridgesAsAnErrorOfItsOwnDomainCodedByCase) {
    GZipError error = GZipError::unknown("x", 2);
    EXPECT_EQ(error.errorDomain(), "fetchwell::GZipError");
    // The code follows the error case and not the zlib status: the status given above is 2, yet
    // the code is 5.
    EXPECT_EQ(error.errorCode(), 5);
    EXPECT_EQ(GZipError::stream("x").errorCode(), 0);
    EXPECT_EQ(GZipError::buffer("x").errorCode(), 3);
    EXPECT_EQ(error.logMessage(), error.message());
    EXPECT_FALSE(error.additionalLogInfo());
    EXPECT_EQ(error.errorUserInfo(), (bedrock::Dictionary{{"description", error.message()}}));
    EXPECT_EQ(error, GZipError::unknown("x", 2));
    // The status takes part in equality, even though both errors have the same case and text.
    EXPECT_FALSE(error == GZipError::unknown("x", 1));

    bedrock::ErrorRef carried = GZipError::data("bad");
    ASSERT_NE(carried.as<GZipError>(), nullptr);
    bedrock::Dictionary logInfo = chronicle::createLogInfoDictionary(*carried);
    ASSERT_NE(logInfo.find("domain"), nullptr);
    EXPECT_EQ(*logInfo.find("domain"), bedrock::Value(std::string("fetchwell::GZipError")));
}

TEST(GZipTests, ZlibStatusesMapToCases) {
    struct Case {
        int status;
        const char* zlibMessage;
        GZipError expected;
    };
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue it. Text that is not valid
    // UTF-8 must give way to the fallback, just like a null message.
    const char invalidUTF8[] = {'\xC3', '\x28', '\0'};
    // Statuses without a case of their own become unknown and keep their number: Z_NEED_DICT is 2,
    // Z_STREAM_END is 1 and Z_ERRNO is -1.
    const Case cases[] = {
        {Z_STREAM_ERROR, "bad state", GZipError::stream("bad state")},
        {Z_DATA_ERROR, "invalid block type", GZipError::data("invalid block type")},
        {Z_MEM_ERROR, nullptr, GZipError::memory("unknown gzip error")},
        {Z_BUF_ERROR, nullptr, GZipError::buffer("unknown gzip error")},
        {Z_VERSION_ERROR, "incompatible", GZipError::version("incompatible")},
        {Z_NEED_DICT, "dictionary", GZipError::unknown("dictionary", 2)},
        {Z_STREAM_END, nullptr, GZipError::unknown("unknown gzip error", 1)},
        {Z_ERRNO, invalidUTF8, GZipError::unknown("unknown gzip error", -1)},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::gzipError(c.status, c.zlibMessage), c.expected) << c.status;
}

TEST(GZipTests, SmallStreamWindowsGiveTheSameBytesBack) {
    const Data original = words(100000, 5);
    for (std::size_t window : {1u, 7u, 4096u}) {
        SCOPED_TRACE(window);
        // The packed bytes are not compared between window sizes. Only the unpacked data has to
        // match.
        Data zipped = detail::gzipCompress(original, GZipCompression::default_(), window);
        EXPECT_EQ(gunzipWithZlib(zipped), original);
        EXPECT_EQ(detail::gzipDecompress(zipped, window), original);

        // Three bytes fewer still leaves all the deflate data, as the trailer has 8. The error
        // must come from the incomplete trailer alone.
        Data truncated(zipped.begin(), zipped.end() - 3);
        EXPECT_TRUE(isGZipError([&] { detail::gzipDecompress(truncated, window); }, GZipErrorCase::buffer));
    }
}

// ---------------------------------------------------------------------------
// The content encoder in requests

struct GzipPostRequest : DataPostRequestable {
    using contentEncoder = HTTPGzipContentEncoder;
    // Stays ahead of url, because designated initializers such as {.body = ..., .url = ...} must
    // follow the order of declaration.
    Data body;
    // Serves the tests that only build a request. The one that sends replaces it with the address
    // of the loopback server.
    std::string url = "https://api.example.com/upload";
    static Headers sharedHeaders() { return {}; }
};

TEST(HTTPGzipContentEncoderTests, EncodesWithGzipAtTheDefaultLevel) {
    HTTPGzipContentEncoder encoder(bytes("abcabcabc"));
    EXPECT_EQ(encoder.encodingType(), HTTPContentEncodingType::gzip());
    EXPECT_EQ(encoder.encodedData(), GZipArchiver(bytes("abcabcabc")).zip(GZipCompression::default_()));
    EXPECT_EQ(encoder.asData(), encoder.encodedData());
    EXPECT_EQ(HTTPGzipContentEncoder(Data{}).asData(), Data{});
}

TEST(HTTPGzipContentEncoderTests, EmptyBodyStaysEmptyButIsStillMarkedGzip) {
    orbis::URLRequest built = urlRequest(GzipPostRequest{});
    // Either form of "no body" is accepted, absent or empty. The header below must be set in both
    // cases.
    EXPECT_TRUE(!built.httpBody() || built.httpBody()->empty());
    EXPECT_EQ(built.value("Content-Encoding"), "gzip");
}

TEST(HTTPGzipContentEncoderTests, BodyIsSentAsAGzipMember) {
    const Data body = words(300000, 9);
    orbis::URLRequest built = urlRequest(GzipPostRequest{.body = body});
    ASSERT_TRUE(built.httpBody());
    EXPECT_LT(built.httpBody()->size(), body.size());
    // Unpacked with the zlib reader, so that a mistake shared by the archiver and the unarchiver
    // cannot hide.
    EXPECT_EQ(gunzipWithZlib(*built.httpBody()), body);
    EXPECT_EQ(built.value("Content-Encoding"), "gzip");
    EXPECT_EQ(built.value("Content-Type"), "application/octet-stream");
}

TEST(HTTPGzipContentEncoderTests, LoopbackServerReadsTheEncodedBody) {
    vitrine::testing::StandardLoopbackServer server;
    const Data body = words(100000, 13);
    std::optional<DataResponse> answer;
    send(GzipPostRequest{.body = body, .url = server.url("/echo")},
         [&](DataResponse response) { answer = std::move(response); });
    // The server inflates a body marked "Content-Encoding: gzip" before echoing it.
    ASSERT_TRUE(fetchwelltest::spinUntil([&] { return answer.has_value(); }, 30));
    ASSERT_NE(answer->result.body(), nullptr) << answer->result.error().message();
    EXPECT_EQ(*answer->result.body(), body);
    // The service is shared and outlives this test, so its work is cancelled before the local
    // server goes out of scope.
    HTTPService::shared().invalidateAndCancel();
}

}  // namespace
}  // namespace fetchwell
