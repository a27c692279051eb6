#pragma once
// Secrets out of logged text. The log is exported, so a body that is logged
// (an answer that did not decode, say) shows the values of its secret-named
// keys only as a short prefix and their length.

#include <string>
#include <string_view>

namespace fetchwell {

// Whether a key or header name names a secret: it holds "token", "key",
// "secret" or "password", in any case.
bool isSecretName(std::string_view name);

// `value` as it may be logged: at most a quarter of it, and never more than
// four characters, then its length: "ab…<redacted, 9 chars>".
std::string redactedValue(std::string_view value);

// JSON text with the value of every secret-named key redacted: a string's
// content or a number or literal, at any depth. Text that is no JSON is
// scanned the same way; nothing else in it changes.
std::string redactingSecrets(std::string_view text);

}  // namespace fetchwell
