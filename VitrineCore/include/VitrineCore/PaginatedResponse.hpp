#pragma once
// The paging envelope of a service answer: "first" and "last" (required),
// then the page's "content", "totalPages", "totalElements" and
// "errorMessage" (optional; null counts as absent). errorMessage is only
// carried. Coded with the shared store-demo JSON coders.
//
// A named page type derives with itself as the second argument, so that
// decoding answers it:
//
//   class StoresPage : public PaginatedResponse<std::vector<Store>, StoresPage> {};
//   StoresPage page = StoresPage::fromData(bytes);

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "BedrockValue/Coding.hpp"
#include "Kerrow/JSONCoding.hpp"

namespace vitrinecore {

template <class Content, class Self = void>
class PaginatedResponse;

namespace detail {
template <class Content, class Self>
using PageType = std::conditional_t<std::is_void_v<Self>, PaginatedResponse<Content, void>, Self>;
}  // namespace detail

template <class Content, class Self>
class PaginatedResponse : public kerrow::JSONCodable<detail::PageType<Content, Self>> {
public:
    using Page = detail::PageType<Content, Self>;

    virtual ~PaginatedResponse() = default;

    bool last() const { return last_; }
    bool first() const { return first_; }
    const std::optional<Content>& content() const { return content_; }
    const std::optional<std::int64_t>& totalPages() const { return totalPages_; }
    const std::optional<std::int64_t>& totalElements() const { return totalElements_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

    // first() and last(); never absent.
    virtual std::optional<bool> isFirstPage() const { return first_; }
    virtual std::optional<bool> isLastPage() const { return last_; }

    // Reads "last", "first", "content", "totalPages", "totalElements",
    // "errorMessage" in this order; the first failure ends decoding.
    static Page decode(bedrock::Decoder& decoder) {
        auto c = decoder.container();
        Page page;
        PaginatedResponse& fields = page;
        fields.last_ = c.template decode<bool>("last");
        fields.first_ = c.template decode<bool>("first");
        fields.content_ = c.template decodeIfPresent<Content>("content");
        fields.totalPages_ = c.template decodeIfPresent<std::int64_t>("totalPages");
        fields.totalElements_ = c.template decodeIfPresent<std::int64_t>("totalElements");
        fields.errorMessage_ = c.template decodeIfPresent<std::string>("errorMessage");
        return page;
    }

    virtual void encode(bedrock::Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("last", last_);
        c.encode("first", first_);
        c.encodeIfPresent("content", content_);
        c.encodeIfPresent("totalPages", totalPages_);
        c.encodeIfPresent("totalElements", totalElements_);
        c.encodeIfPresent("errorMessage", errorMessage_);
    }

protected:
    // Pages are made by decoding.
    PaginatedResponse() = default;

private:
    bool last_ = false;
    bool first_ = false;
    std::optional<Content> content_;
    std::optional<std::int64_t> totalPages_;
    std::optional<std::int64_t> totalElements_;
    std::optional<std::string> errorMessage_;
};

}  // namespace vitrinecore
