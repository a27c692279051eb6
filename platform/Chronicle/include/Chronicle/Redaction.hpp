#pragma once
// Secrets out of logged text. The log store runs every entry through
// redactSecrets before keeping it, so no call site has to remember: a secret
// value shows only as a short prefix and its length, "ab…<redacted, 9 chars>".
//
// Shapes found in text (at any nesting of JSON string escapes):
//   "name": "value" / "name": 123   JSON members; an array or object value
//                                    is hidden whole
//   'name': 'value'                  the same, single-quoted
//   name=value                       query strings and form bodies (a=b&c=d)
//   Name: value                      header lines and "password: x" anywhere:
//                                    the value runs to the line's end
// where the name is a secret name (isSecretName); and, whatever the names,
//   scheme://user:password@host      the password of a URL (as "***")
//   Bearer <token>                   a bearer token standing alone.
// Values already shortened ("…<redacted, n chars>", "ab... (n characters)")
// are left as they are, so redacting twice changes nothing.

#include <string>
#include <string_view>

namespace chronicle {

struct LogEntry;

// Whether a key, parameter or header name names a secret, in any case. Its
// words (split at separators, lower-to-upper case changes and digits) are
// looked at whole, so "keyboard", "tokenizer" and "monkey" are no secrets:
// a word "pin", "psk", "digest", "signature", "cookie" or "authorization";
// a word ending in "token", "secret", "password" or "passphrase"
// ("accessToken", "clientsecret"); "key" alone, or a key of a credential
// kind ("api_key", "X-Api-Key", "privateKey"), not a "sortKey". Plurals too.
bool isSecretName(std::string_view name);

// `value` as it may be logged: at most a quarter of it, never more than four
// characters and never an escape, then its length in characters.
std::string redactedValue(std::string_view value);

// `text` with the value of every secret-named member, parameter and header
// line redacted; nothing else changes.
std::string redactingSecrets(std::string_view text);

// The entry redacted in place: each of its texts (text, identifier, module,
// category, file, function, thread and stack trace) as above, and in its
// user info and error info every text as above, every scalar under a
// secret-named key, and every array or dictionary under one whole.
void redactSecrets(LogEntry& entry);

}  // namespace chronicle
