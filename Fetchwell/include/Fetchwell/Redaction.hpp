#pragma once
// Secrets out of logged text. The log is exported, so a body that is logged
// (an answer that did not decode, say) shows the value of a secret-named key
// only as a short prefix and its length (an array or object under one is
// hidden whole). The log store redacts every entry the same way; these serve
// text shown outside the log.

#include <string>
#include <string_view>

namespace fetchwell {

// Whether a key, parameter or header name names a secret
// (chronicle::isSecretName): its words are taken whole, so "keyboard" and
// "sortKey" are none, but a bare "key" is one, as are a credential's key
// ("api_key", "apikey", "privateKey") and a word ending in token, secret,
// password or passphrase ("accesstoken"); a count of them ("token_count") is none.
bool isSecretName(std::string_view name);

// `value` as it may be logged: at most a quarter of it, and never more than
// four characters, then its length: "ab…<redacted, 9 chars>".
std::string redactedValue(std::string_view value);

// Text with the value of every secret-named JSON member (at any depth, also
// JSON inside a JSON string), query or form parameter (name=value), header
// line (Name: value) and element redacted, and every URL password, bearer
// token, JSON Web Token and private key (chronicle::redactingSecrets);
// nothing else in it changes.
std::string redactingSecrets(std::string_view text);

}  // namespace fetchwell
