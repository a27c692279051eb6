#pragma once
// The order SQLite gives stored values, for in-memory fetches and sorts:
// null < numbers (integers, reals, booleans, dates) < text (byte order) <
// data (byte order).

#include "BedrockValue/Value.hpp"

namespace stowage::detail {

int compareValues(const bedrock::Value& a, const bedrock::Value& b);

}  // namespace stowage::detail
