#include "Fetchwell/Redaction.hpp"

#include "Chronicle/Redaction.hpp"

namespace fetchwell {

bool isSecretName(std::string_view name) {
    return chronicle::isSecretName(name);
}

std::string redactedValue(std::string_view value) {
    return chronicle::redactedValue(value);
}

std::string redactingSecrets(std::string_view text) {
    return chronicle::redactingSecrets(text);
}

}  // namespace fetchwell
