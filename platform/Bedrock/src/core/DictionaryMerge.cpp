/*
 * Merges by setting each entry of the argument in turn; the rvalue overload moves the values.
 */
#include "Bedrock/DictionaryMerge.hpp"

namespace bedrock {

void merge(Dictionary& into, const Dictionary& with) {
    for (const auto& [key, value] : with) into.set(key, value);
}

void merge(Dictionary& into, Dictionary&& with) {
    for (auto& [key, value] : with) into.set(key, std::move(value));
}

}  // namespace bedrock
