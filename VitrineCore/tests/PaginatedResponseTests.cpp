/*
 * Tests decoding one page of a string list from JSON and writing it back, covering absent optional
 * fields, a fixed output order and input that must be refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VitrineCore/PaginatedResponse.hpp"

namespace {

using Page = vitrinecore::PaginatedResponse<std::vector<std::string>>;

Page decoded(const std::string& json) {
    return Page::fromData(bedrock::Data(json.begin(), json.end()));
}

TEST(PaginatedResponseTest, FirstAndLastAreRequiredTheRestOptional) {
    Page bare = decoded(R"({"first":true,"last":true})");
    EXPECT_EQ(bare.isFirstPage(), true);
    EXPECT_EQ(bare.isLastPage(), true);
    EXPECT_EQ(bare.content(), std::nullopt);
    EXPECT_EQ(bare.totalPages(), std::nullopt);
    EXPECT_EQ(bare.totalElements(), std::nullopt);
    EXPECT_EQ(bare.errorMessage(), std::nullopt);
    // Output order is fixed and independent of the input: last comes before first, and absent
    // fields are dropped.
    EXPECT_EQ(bare.jsonString(false), R"({"last":true,"first":true})");

    Page full = decoded(R"({"errorMessage":"partial","content":["a","b"],"totalPages":2,"totalElements":3,)"
                        R"("first":false,"last":false})");
    EXPECT_EQ(full.content(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(full.jsonString(false),
              R"({"last":false,"first":false,"content":["a","b"],"totalPages":2,"totalElements":3,)"
              R"("errorMessage":"partial"})");

    // The first two lack a required flag. The others have a wrong type: 1 is not taken as true,
    // one bad element rejects the whole content, and 1.5 is not cut to a whole page count.
    for (const char* bad :
         {R"({"first":true,"content":["a"]})", R"({"last":true})", R"({"first":1,"last":true})",
          R"({"first":true,"last":true,"content":[1]})", R"({"first":true,"last":true,"totalPages":1.5})"}) {
        EXPECT_THROW(decoded(bad), bedrock::DecodingError) << bad;
    }
}

}  // namespace
