#pragma once
// The bridge's few messages go to the system log and to standard output,
// not through a module logger.

#include <string_view>

namespace foliankit::detail {

void writeSystemLog(std::string_view message);

}  // namespace foliankit::detail
