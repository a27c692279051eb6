/*
 * Reads a whole file into memory in blocks of 64 KiB, throwing system_error when it cannot be
 * opened or read.
 */
#include "BedrockValue/DataProtocols.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace bedrock {

Data readDataFromFile(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    Data data;
    unsigned char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        data.insert(data.end(), buffer, buffer + count);
    // fread returns 0 both at the end and on failure, so this check tells a complete file from a
    // cut one.
    if (std::ferror(file.get()))
        throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
    return data;
}

}  // namespace bedrock
