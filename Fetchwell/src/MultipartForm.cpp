#include "Fetchwell/MultipartForm.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "Fetchwell/HTTPErrors.hpp"
#include "Fetchwell/HTTPRequestableDebugAdditions.hpp"
#include "Orbis/UUID.hpp"

namespace fetchwell {

namespace {

// Known extensions, in lower case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 42> kMediaTypes{{
    {"aac", "audio/aac"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/x-m4v"},
    {"md", "text/markdown"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"pdf", "application/pdf"},
    {"plist", "application/x-plist"},
    {"png", "image/png"},
    {"rtf", "text/rtf"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tgz", "application/gzip"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"txt", "text/plain"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"xhtml", "application/xhtml+xml"},
    {"xml", "application/xml"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"zip", "application/zip"},
    {"7z", "application/x-7z-compressed"},
}};

constexpr std::string_view kOctetStream = "application/octet-stream";

bool isWritableInHeader(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void append(bedrock::Data& data, std::string_view text) {
    data.insert(data.end(), text.begin(), text.end());
}

}  // namespace

std::string boundaryUUID() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const std::string& uuid = *new std::string(orbis::makeUUIDString());
    return uuid;
}

std::string boundaryText() {
    return "fetchwell.Boundary." + boundaryUUID();
}

std::string mimeType(const std::filesystem::path& fileURL) {
    std::string extension = fileURL.extension().string();
    if (extension.size() < 2) return std::string(kOctetStream);
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    auto found = std::find_if(kMediaTypes.begin(), kMediaTypes.end(),
                              [&](const auto& entry) { return entry.first == extension; });
    return std::string(found == kMediaTypes.end() ? kOctetStream : found->second);
}

// ---------------------------------------------------------------------------

std::string MultipartFormSection::contentDisposition() const {
    std::string value = "form-data; name=\"" + name_ + "\"";
    if (fileURL_) value += "; filename=\"" + fileURL_->filename().string() + "\"";
    return value;
}

std::map<std::string, std::string> MultipartFormSection::headers() const {
    std::map<std::string, std::string> fields{{"Content-Disposition", contentDisposition()}};
    if (contentType_) fields.emplace("Content-Type", *contentType_);
    return fields;
}

bedrock::Data MultipartFormSection::asData() const {
    if (!isWritableInHeader(name_)) throw MultipartFormError::invalidName(name_);
    if (fileURL_ && !isWritableInHeader(fileURL_->filename().string()))
        throw MultipartFormError::invalidFileName(fileURL_->filename().string());
    bedrock::Data data;
    append(data, "Content-Disposition: " + contentDisposition() + "\r\n");
    if (contentType_) append(data, "Content-Type: " + *contentType_ + "\r\n");
    append(data, "\r\n");
    bedrock::Data content = dataRepresentable_();
    data.insert(data.end(), content.begin(), content.end());
    return data;
}

// ---------------------------------------------------------------------------

bedrock::Data MultipartForm::asData() const {
    const std::string& crlf = boundaryGeneratory_.returnChars;
    const std::string& boundary = boundaryGeneratory_.boundary;
    bedrock::Data body;
    for (std::size_t index = 0; index < sections_.size(); ++index) {
        append(body, (index == 0 ? std::string() : crlf) + "--" + boundary + crlf);
        bedrock::Data section = sections_[index].asData();
        body.insert(body.end(), section.begin(), section.end());
    }
    append(body, crlf + "--" + boundary + "--" + crlf);
    return body;
}

}  // namespace fetchwell
