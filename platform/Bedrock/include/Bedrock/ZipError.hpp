#pragma once
// Why an archive could not be written.

#include <filesystem>
#include <optional>
#include <string>

#include "Bedrock/EnumError.hpp"

namespace bedrock {

enum class ZipErrorCase { fileNotFound, zipFailed };

struct ZipErrorPayload {
    std::filesystem::path path;  // the missing item, or the archive
    std::string reason;          // what went wrong (zipFailed)

    friend bool operator==(const ZipErrorPayload&, const ZipErrorPayload&) = default;
};

class ZipError final : public EnumError<ZipErrorCase, ZipErrorPayload> {
public:
    using EnumError::EnumError;

    static ZipError fileNotFound(std::filesystem::path item) {
        return ZipError(Case::fileNotFound, {std::move(item), {}});
    }
    static ZipError zipFailed(std::filesystem::path archive, std::string reason) {
        return ZipError(Case::zipFailed, {std::move(archive), std::move(reason)});
    }

    std::string message() const override;
    std::optional<Dictionary> additionalLogInfo() const override;
};

}  // namespace bedrock
