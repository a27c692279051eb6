#pragma once
// Multipart form-data bodies (RFC 7578): a list of named parts, each a plain
// value or a file, framed by one boundary text that stays the same for the
// whole process.
//
//   fetchwell::MultipartForm form{
//       fetchwell::MultipartFormSection("caption", captionBytes, fetchwell::HTTPMediaType::textPlain()),
//       fetchwell::MultipartFormSection::fromFile("photo", photoFile),   // a bedrock::FileRepresentable
//   };
//   bedrock::Data body = form.asData();
//
// Names and file names go between double quotes as they are, without
// escaping; one that holds a carriage return, a line feed or a NUL character
// cannot be written, and asData() throws MultipartFormError instead.
//
// The body of a multipart upload (UploadRequestable.hpp) is a MultipartForm.

#include <concepts>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "BedrockValue/DataProtocols.hpp"
#include "BedrockValue/Value.hpp"
#include "Fetchwell/HTTPMediaType.hpp"
#include "Fetchwell/HTTPRequestable.hpp"

namespace fetchwell {

// A random UUID in its 36-character text form, made on first use and the
// same for the rest of the process.
std::string boundaryUUID();
// "fetchwell.Boundary." followed by boundaryUUID().
std::string boundaryText();

// The media type of a file, from its name's extension (any letter case);
// "application/octet-stream" when the name has no extension or one the
// library does not know.
std::string mimeType(const std::filesystem::path& fileURL);

template <bedrock::FileRepresentable F>
std::string mimeType(const F& file) {
    return mimeType(std::filesystem::path(file.fileURL()));
}

// The line break and the boundary a form is framed with.
struct BoundaryGenerator {
    std::string returnChars = "\r\n";
    std::string boundary = boundaryText();

    friend bool operator==(const BoundaryGenerator&, const BoundaryGenerator&) = default;
};

namespace detail {
template <class T>
concept PartContent = bedrock::DataRepresentable<T> || std::same_as<T, bedrock::Data>;
}  // namespace detail

// One part of a form.
class MultipartFormSection {
public:
    // A plain part: the value's bytes, with a Content-Type line only when a
    // type is given.
    template <detail::PartContent T>
    MultipartFormSection(std::string name, T dataRepresentable, std::optional<HTTPMediaType> contentType = std::nullopt)
        : name_(std::move(name)),
          contentType_(contentType ? std::optional<std::string>(std::move(contentType->value)) : std::nullopt),
          dataRepresentable_(erased(std::move(dataRepresentable))) {}

    // A file part: the file's bytes (its asData()), its file name and its
    // mimeType(), which is never absent.
    template <bedrock::FileRepresentable F>
    static MultipartFormSection fromFile(std::string name, F fileRepresentable) {
        std::filesystem::path fileURL = fileRepresentable.fileURL();
        std::string type = mimeType(fileURL);
        return MultipartFormSection(std::move(name), std::move(type), std::move(fileURL),
                                    erased(std::move(fileRepresentable)));
    }

    const std::string& name() const { return name_; }
    const std::optional<std::string>& contentType() const { return contentType_; }
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

    // "Content-Disposition" always; "Content-Type" when the part has a type.
    std::map<std::string, std::string> headers() const;

    // The part's header lines, an empty line and the content's bytes.
    // Throws MultipartFormError for a name or file name that cannot be
    // written, else what the content's asData() throws.
    bedrock::Data asData() const;

private:
    using Content = std::function<bedrock::Data()>;

    MultipartFormSection(std::string name, std::optional<std::string> contentType,
                         std::optional<std::filesystem::path> fileURL, Content content)
        : name_(std::move(name)),
          contentType_(std::move(contentType)),
          fileURL_(std::move(fileURL)),
          dataRepresentable_(std::move(content)) {}

    template <class T>
    static Content erased(T value) {
        auto shared = std::make_shared<const T>(std::move(value));
        return [shared] { return bedrock::Data(bedrock::asData(*shared)); };
    }

    std::string contentDisposition() const;

    std::string name_;
    std::optional<std::string> contentType_;
    std::optional<std::filesystem::path> fileURL_;
    Content dataRepresentable_;
};

// A whole form body: its sections in order, framed by the process's boundary.
class MultipartForm {
public:
    MultipartForm() = default;
    MultipartForm(std::initializer_list<MultipartFormSection> sections) : sections_(sections) {}
    explicit MultipartForm(std::vector<MultipartFormSection> sections) : sections_(std::move(sections)) {}

    const std::vector<MultipartFormSection>& sections() const { return sections_; }
    const BoundaryGenerator& boundaryGeneratory() const { return boundaryGeneratory_; }

    // "--" boundary CRLF and the first section, CRLF "--" boundary CRLF
    // before each later one, then CRLF "--" boundary "--" CRLF. Throws what
    // a section throws; nothing partial is returned.
    bedrock::Data asData() const;

private:
    std::vector<MultipartFormSection> sections_;
    BoundaryGenerator boundaryGeneratory_;
};

// ---------------------------------------------------------------------------
// The URL request of a multipart upload

// The core's request with "Content-Type" set to the content type followed by
// "; boundary=" and boundaryText(), and the form as its body. With a content
// encoder the encoded form is the body and "Content-Encoding" names the
// encoding, as for every other encoded body.
template <MultipartUploadRequestableType R>
orbis::URLRequest multipartURLRequest(const R& request) {
    static_assert(std::same_as<BodyType<R>, MultipartForm>,
                  "the body of a multipart upload is a fetchwell::MultipartForm");
    orbis::URLRequest urlRequest = generateRequest(request);
    urlRequest.setValue(contentType(request).value + "; boundary=" + boundaryText(), "Content-Type");
    setEncodedBody<R>(urlRequest, body(request).asData());
    return urlRequest;
}

}  // namespace fetchwell
