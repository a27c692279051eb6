#pragma once
// Coding keys and coding paths: where in a document a coder is. A path is the
// list of member names and array indices from the top, written for people as
// "items[2].name".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bedrock {

struct CodingKey {
    std::string stringValue;
    std::optional<int> intValue;  // set for array positions

    static CodingKey member(std::string name) { return CodingKey{std::move(name), std::nullopt}; }
    static CodingKey index(std::size_t position);

    friend bool operator==(const CodingKey&, const CodingKey&) = default;
};

using CodingPath = std::vector<CodingKey>;

// "items[2].name"; the empty text for the top level.
std::string describe(const CodingPath& path);

namespace detail {

// One step of a path while coding runs. Nodes live on the stack of the call
// that codes the value below them (or in the coder's session when a container
// outlives that call), so a path costs nothing until an error asks for it.
struct PathNode {
    const PathNode* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool isIndex = false;
};

CodingPath materialize(const PathNode* node);
CodingPath materialize(const PathNode* node, std::string_view lastKey);

}  // namespace detail
}  // namespace bedrock
