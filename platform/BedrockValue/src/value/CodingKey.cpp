/*
 * Turns a chain of path nodes linked to their parents into a list of keys, outermost first, and
 * renders such a list as text.
 */
#include "BedrockValue/CodingKey.hpp"

#include <algorithm>

namespace bedrock {

CodingKey CodingKey::index(std::size_t position) {
    return CodingKey{"Index " + std::to_string(position), static_cast<int>(position)};
}

// An index prints in brackets with no dot before it, so items, index 2, name reads
// "items[2].name".
std::string describe(const CodingPath& path) {
    std::string out;
    for (const CodingKey& key : path) {
        if (key.intValue) {
            out += '[';
            out += std::to_string(*key.intValue);
            out += ']';
        } else {
            if (!out.empty()) out += '.';
            out += key.stringValue;
        }
    }
    return out;
}

namespace detail {

// Walks from the innermost node outwards, hence the reverse; a null node gives an empty path.
CodingPath materialize(const PathNode* node) {
    CodingPath path;
    for (; node; node = node->parent)
        path.push_back(node->isIndex ? CodingKey::index(node->index) : CodingKey::member(std::string(node->key)));
    std::reverse(path.begin(), path.end());
    return path;
}

CodingPath materialize(const PathNode* node, std::string_view lastKey) {
    CodingPath path = materialize(node);
    path.push_back(CodingKey::member(std::string(lastKey)));
    return path;
}

}  // namespace detail
}  // namespace bedrock
