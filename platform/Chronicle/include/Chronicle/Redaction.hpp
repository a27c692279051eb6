#pragma once
// Secrets out of logged text. The log store runs every entry through
// redactSecrets before keeping it, so no call site has to remember: a secret
// value shows only as a short prefix and its length, "ab…<redacted, 9 chars>".
//
// Shapes found in text (at any nesting of JSON string escapes):
//   "name": "value" / "name": 123   JSON members
//   name=value                       query strings and form bodies (a=b&c=d)
//   Name: value                      header lines: at the start of a line or
//                                    text, after a tab or a double quote
// where the name is a secret name (isSecretName). Values already shortened
// ("…<redacted, n chars>", "ab... (n characters)") are left as they are, so
// redacting twice changes nothing.

#include <string>
#include <string_view>

namespace chronicle {

struct LogEntry;

// Whether a key, parameter or header name names a secret: it holds "token",
// "key", "secret", "password", "passphrase" or "authorization", or one of its
// words is "pin", "psk", "digest", "signature" or "cookie" (words split
// at separators and lower-to-upper case changes), in any case. A bare "key"
// names an entry, not a secret.
bool isSecretName(std::string_view name);

// `value` as it may be logged: at most a quarter of it, never more than four
// characters and never an escape, then its length in characters.
std::string redactedValue(std::string_view value);

// `text` with the value of every secret-named member, parameter and header
// line redacted; nothing else changes.
std::string redactingSecrets(std::string_view text);

// The entry's text, user info and error info redacted in place: every text
// as above, and every scalar under a secret-named key whole.
void redactSecrets(LogEntry& entry);

}  // namespace chronicle
