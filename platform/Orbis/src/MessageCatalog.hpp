#pragma once
// A compiled gettext catalog (.mo): message ids and their translations.
// Plural and context entries are read by their singular form and full id.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orbis {

class MessageCatalog {
public:
    // None when the file is missing, too large or not a well-formed catalog.
    static std::optional<MessageCatalog> load(const std::filesystem::path& file);
    static std::optional<MessageCatalog> parse(std::string_view bytes);

    const std::string* find(std::string_view id) const;
    std::size_t size() const { return messages_.size(); }

private:
    std::unordered_map<std::string, std::string> messages_;
};

}  // namespace orbis
