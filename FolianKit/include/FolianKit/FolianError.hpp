#pragma once
// The bridge's own errors: the catalog app cannot be opened when a channel
// object is made (notInstalled), or the platform refused to open the
// first-launch URL (failedToOpen). Raw values and messages are the case names.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "FolianKit/Folian.hpp"
#include "FolianKit/FolianKitError.hpp"

namespace foliankit {

enum class FolianErrorCase { notInstalled, failedToOpen };

class Folian::Error final : public FolianKitEnumError<Folian::Error, FolianErrorCase> {
public:
    using enum FolianErrorCase;
    using FolianKitEnumError::FolianKitEnumError;

    static std::optional<Error> fromRawValue(std::string_view rawValue);
    std::string rawValue() const;
    std::string message() const override { return rawValue(); }
};

}  // namespace foliankit

template <>
struct std::hash<foliankit::Folian::Error> {
    std::size_t operator()(const foliankit::Folian::Error& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.errorCase()));
    }
};
