#pragma once
// Reading configuration files that hold secrets.

#include <filesystem>
#include <string>

namespace vitrinecore::detail {

// The contents of a regular file that belongs to this user and that no one
// else may read or write (checked on the open descriptor, links not
// followed). Throws std::runtime_error saying why it is refused.
std::string readPrivateFile(const std::filesystem::path& file);

}  // namespace vitrinecore::detail
