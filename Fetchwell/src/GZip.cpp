#include "Fetchwell/GZip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Fetchwell/UTF8.hpp"

namespace fetchwell {
namespace {

constexpr int kGzipWindowBits = 15 + 16;        // 15-bit window, gzip header and trailer
constexpr int kAutoDetectWindowBits = 15 + 32;  // 15-bit window, zlib or gzip header
constexpr int kMemoryLevel = 9;

bool hasGzipMagic(const bedrock::Data& bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// Ends a zlib stream on every way out; finish() ends it and answers zlib's
// status of the end.
class StreamEnd {
public:
    StreamEnd(z_stream& stream, int (*end)(z_streamp)) : stream_(stream), end_(end) {}
    ~StreamEnd() {
        if (end_) end_(&stream_);
    }
    StreamEnd(const StreamEnd&) = delete;
    StreamEnd& operator=(const StreamEnd&) = delete;

    int finish() { return std::exchange(end_, nullptr)(&stream_); }

private:
    z_stream& stream_;
    int (*end_)(z_streamp);
};

// Both buffers of one zlib call: before the call, points the stream at the
// next window (at most `window` bytes) of the input and of the output; after
// it, counts what zlib took and gave.
class StreamWindows {
public:
    StreamWindows(z_stream& stream, const bedrock::Data& input, bedrock::Data& output, std::size_t window)
        : stream_(stream), input_(input), output_(output), window_(window) {}

    void open() {
        inGiven_ = std::min(window_, input_.size() - consumed_);
        outGiven_ = std::min(window_, output_.size() - produced_);
        // zlib never writes through next_in.
        stream_.next_in = const_cast<Bytef*>(input_.data() + consumed_);
        stream_.avail_in = static_cast<uInt>(inGiven_);
        stream_.next_out = output_.data() + produced_;
        stream_.avail_out = static_cast<uInt>(outGiven_);
    }
    // Whether the bytes given by open() were all of the input.
    bool inputEndsInWindow() const { return consumed_ + inGiven_ == input_.size(); }
    // Bytes zlib took and gave in the call since open().
    std::pair<std::size_t, std::size_t> close() {
        std::size_t took = inGiven_ - stream_.avail_in;
        std::size_t gave = outGiven_ - stream_.avail_out;
        consumed_ += took;
        produced_ += gave;
        return {took, gave};
    }

    bool outputFull() const { return produced_ == output_.size(); }
    std::size_t produced() const { return produced_; }

private:
    z_stream& stream_;
    const bedrock::Data& input_;
    bedrock::Data& output_;
    std::size_t window_;
    std::size_t consumed_ = 0;
    std::size_t produced_ = 0;
    std::size_t inGiven_ = 0;
    std::size_t outGiven_ = 0;
};

std::size_t grown(std::size_t size) {
    return size + std::max<std::size_t>(size, 4096);
}

}  // namespace

std::string GZipError::message() const {
    switch (errorCase()) {
        case Case::stream:
            return "Stream structure was inconsistent: " + text();
        case Case::data:
            return "The input data was corrupted: " + text();
        case Case::memory:
            return "Not enough memory: " + text();
        case Case::buffer:
            return "No progress is possible or there was not enough room in the output buffer: " + text();
        case Case::version:
            return "The zlib library version is incompatible with the version assumed by the caller: " + text();
        case Case::unknown:
            return "Unknown error occurred. Code: " + std::to_string(code()) + ". Message: " + text();
    }
    return {};
}

bedrock::Data GZipArchiver::zip(GZipCompression compression) const {
    return detail::gzipCompress(uncompressedData, compression, kGZipStreamWindow);
}

bedrock::Data GZipUnarchiver::unzip() const {
    return detail::gzipDecompress(compressedData, kGZipStreamWindow);
}

namespace detail {

GZipError gzipError(int status, const char* zlibMessage) {
    std::string text = "unknown gzip error";
    if (zlibMessage && isValidUTF8(std::string_view(zlibMessage))) text = zlibMessage;
    switch (status) {
        case Z_STREAM_ERROR:
            return GZipError::stream(std::move(text));
        case Z_DATA_ERROR:
            return GZipError::data(std::move(text));
        case Z_MEM_ERROR:
            return GZipError::memory(std::move(text));
        case Z_BUF_ERROR:
            return GZipError::buffer(std::move(text));
        case Z_VERSION_ERROR:
            return GZipError::version(std::move(text));
        default:
            return GZipError::unknown(std::move(text), status);
    }
}

bedrock::Data gzipCompress(const bedrock::Data& input, GZipCompression compression, std::size_t window) {
    if (input.empty() || hasGzipMagic(input)) return input;

    z_stream stream{};
    int status =
        deflateInit2(&stream, compression.rawValue(), Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) throw gzipError(status, stream.msg);
    StreamEnd end(stream, deflateEnd);

    // The bound holds for the whole member, so the buffer normally never grows.
    bedrock::Data output(deflateBound(&stream, input.size()));
    StreamWindows windows(stream, input, output, window);
    for (;;) {
        if (windows.outputFull()) output.resize(grown(output.size()));
        windows.open();
        status = deflate(&stream, windows.inputEndsInWindow() ? Z_FINISH : Z_NO_FLUSH);
        auto [took, gave] = windows.close();
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) throw gzipError(status, stream.msg);
        // Every call has input or room left, so a call without progress
        // would repeat forever.
        if (took == 0 && gave == 0) throw gzipError(Z_BUF_ERROR, stream.msg);
    }
    output.resize(windows.produced());
    return output;
}

bedrock::Data gzipDecompress(const bedrock::Data& input, std::size_t window) {
    if (!hasGzipMagic(input)) return input;

    z_stream stream{};
    int status = inflateInit2(&stream, kAutoDetectWindowBits);
    if (status != Z_OK) throw gzipError(status, stream.msg);
    StreamEnd end(stream, inflateEnd);

    bedrock::Data output(std::max<std::size_t>(2 * input.size(), 4096));
    StreamWindows windows(stream, input, output, window);
    for (;;) {
        if (windows.outputFull()) output.resize(grown(output.size()));
        windows.open();
        status = inflate(&stream, Z_SYNC_FLUSH);
        auto [took, gave] = windows.close();
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) throw gzipError(status, stream.msg);
        // Every call has room left, so no progress means the member was cut
        // short: the input ran out before its end.
        if (took == 0 && gave == 0) throw gzipError(Z_BUF_ERROR, stream.msg);
    }
    const char* message = stream.msg;
    status = end.finish();
    if (status != Z_OK) throw gzipError(Z_STREAM_END, message);
    output.resize(windows.produced());
    return output;
}

}  // namespace detail

}  // namespace fetchwell
