#pragma once
// Secrets out of logged text. The log store runs every entry through
// redactSecrets before keeping it, so no call site has to remember: a secret
// value shows only as a short prefix and its length, "ab…<redacted, 9 chars>".
//
// Shapes found in text (at any nesting of JSON string escapes), each with
// the end of its value, which only the shape gives:
//   "name": "value" / "name": 123   JSON members, to the closing quote at the
//                                    string's own depth; an array or object
//                                    value is hidden whole (a single-quoted
//                                    string in it read as one); JSON's white
//                                    space, line breaks too, may stand around
//                                    the colon, written as the document
//                                    writes it ("\n" a string deep)
//   'name': 'value'                  the same, single-quoted
//   name=value                       query strings and form bodies (a=b&c=d),
//                                    "user[name]=value" (its brackets read
//                                    as the value is, at any level:
//                                    "user%5Bname%5D=", "user%25255B...",
//                                    "\u005b"), a query inside a query
//                                    ("next=%2F%3Fname%3Dvalue%26..."),
//                                    to "&", "#" (or one encoded at its
//                                    level), a blank or the line's end, or
//                                    where the string or element it stands
//                                    in closes; its marks and brackets are
//                                    part of it ("it's%20(x)!", "f(token=x)"
//                                    hides the ")" too)
//   name => value                    to a blank, "&", "#" or a mark of the
//                                    code around it (",;)]}", a quote)
//   Name: value                      header lines and "password: x" anywhere:
//                                    the value runs to the line's end, or to
//                                    the close of the string the name stands
//                                    in (curl -H "Name: value", a JSON
//                                    string), at that string's depth; a line
//                                    break escaped in it ends it too
//   <name>value</name>               elements, by their local name whatever
//                                    their prefix or attributes
//                                    ("<wsse:Password Type=...>",
//                                    "<my.ns:password>", the
//                                    attributes scanned as any text, the
//                                    content read from where they end), to
//                                    the closing tag or the close
//                                    of the string the tag stands in; one
//                                    hidden that holds a line break or a
//                                    secret's name, with the rest of its
//                                    closing tag's line; a property list's
//                                    "<key>name</key><string>value</string>"
//   SET_NETWORK 0 name "value"       a Wi-Fi supplicant's control command
//                                    (also SET_CRED), quoted (to the last
//                                    quote on its line) or to a blank
// where the name is a secret name (isSecretName), read with its percent and
// JSON escapes decoded ("pass%77ord"); a quoted value never runs over its
// line. A secret's name before "://" with no password after it
// ("password://x") is a header; one read as another's unquoted JSON value
// is read as a name. A field of a secret's name inside a value, its name or
// "=" encoded too, runs the value on to that field's end. Whatever the names:
//   scheme://user:password@host      the password of a URL (as "***"), to its
//                                    "@", in an authority that ends at "/",
//                                    "?", "#", a blank or where the string it
//                                    stands in closes; a secret field in its
//                                    user part ("&token=") hidden whole, past
//                                    the "@"
//   Bearer <token>                   a bearer token standing alone
//   eyJ....                          a JSON Web Token
//   -----BEGIN ... PRIVATE KEY-----  the body of a private key, hidden whole,
//                                    its lines indented or not; as a name's
//                                    value ("key: -----BEGIN ...", quoted or
//                                    not) it is read as this block
// and a value that opens with an authorization scheme's word (Basic,
// Bearer, Digest, Negotiate, NTLM, HOBA, Mutual, vapid; after a quote, in
// a bytes literal or unquoted in JSON too: "auth=Bearer x", "b'Bearer x'",
// {"Authorization": Bearer x}) takes the scheme's
// credentials with it, after one blank or more, to their own end on its line: a
// token and its padding, or parameters joined by commas ('Digest
// username="a", response="..."').
// A single quote closes the string it stands in only before a blank or the
// line's end (closing marks aside), wherever the scan asks: in a query or a
// word it is text ("it's"). A single-quoted field value closes no later than
// the string or element the field stands in.
// No character, word or mark inside a value ends it. The value is then
// judged whole: kept, or hidden whole. Kept are a value already shortened as
// a whole ("…<redacted, n chars>", "ab... (n characters)"), so redacting
// twice changes nothing; a value that says none is there ("none", "null",
// "empty", "n/a"); a path under "PWD" or "OLDPWD" with no part that looks
// like a credential or holds a field of a secret's name ("?token=x") (what
// follows it on its line read as a sentence); and a
// "Name: value" that states something of the secret: under a secret a person chooses (its
// name's words say password, passphrase, passcode, PIN, psk, secret, OTP, or
// a key of a Wi-Fi or network kind, "wifi_key") when every word of the value
// states a state or absence or is a number of one or two digits ("PIN: wrong,
// 2 tries left"; "PIN: accepted; 4711" is hidden whole), a secret named in it
// being read as its own value ("psk: required; token=..."); under another a
// sentence ("HMAC: the key is empty", "sig: SIGTERM received", "Digest:
// HMAC-SHA1 failed") in which a word that looks like a credential is still
// hidden. A kept value is scanned on as any text. The log's own marks count
// only where the log writes them: a cut note "…<cut, N bytes>" when it ends
// the text, or the string it closes; anywhere else they are text of the
// value. A text that ends in a cut note was cut: a value that runs to the
// cut is hidden, whatever it says.
// A text that changed is scanned again until a pass changes nothing (six
// passes at most), so redacting twice changes nothing.
// The scan reads each byte a bounded number of times: its time is linear in
// the text's length whatever the text's shape. It counts what it reads (and
// the work of judging each name) and
// fails closed: past a fixed multiple of the text's length, what it read is
// shown and the rest hidden, "…<unscanned, N bytes>" (a second pass reads up
// to that note). A name longer than 1024 characters is taken for a secret's.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace chronicle {

struct LogEntry;

// Whether a key, parameter or header name names a secret, in any case. Its
// words (split at separators, lower-to-upper case changes and digits) are
// looked at whole, and so is each run of them joined (never across digits),
// the fewest that name a secret: "passPhrase", "pass_phrase",
// "AUTHorization" and "pRoXy-AuThOrIzAtIoN" name one, however the parts are
// joined; "keyboard", "tokenizer" and "monkey" are no secrets:
// a word "pin", "psk", "digest", "signature", "sig", "hmac", "cookie",
// "authorization", "auth", "otp", "pwd", "passwd", "passcode", "passkey",
// "pincode" or "sid"; a word ending in "token", "secret", "password", "passphrase",
// "credential" or "sessionid" ("accessToken", "clientsecret", "JSESSIONID",
// "dbCredentials"), or in "pin"
// after whose PIN it is ("staffpin", "adminPin"; not "spin" or "unpin"); such a word
// written in parts ("PassWord", "session_id", "oneTimeCode"); "key" alone
// or numbered ("key1"), or a key of a credential kind ("api_key",
// "privateKey", "wep_key0", "AccountKey", "X-Quillon-Subscription-Key"),
// not a "sortKey". A plural ("tokens") names secrets too, but a number under
// it is a count and stays. Not secret: a name of what is known of a secret
// (its count, size, kind, time, status, tries, consent, server) or of a
// count of them ("token_count", "tokens_used", "cookies_enabled",
// "SignatureVersion", "max_tokens", "hasPassword", "password_policy",
// "auth_status", "pin_attempts", "password_changed_at", "cookie_consent",
// "AuthorizationServer"); but "authState", "password_hint",
// "password_confirmation", "password_hash", "password_reset" and
// "auth_header" are secrets.
bool isSecretName(std::string_view name);

// `value` as it may be logged: at most a quarter of it, never more than four
// characters and never an escape or a quote, then its length in characters.
std::string redactedValue(std::string_view value);

// `text` with every secret of the shapes above redacted; nothing else changes.
std::string redactingSecrets(std::string_view text);

// The entry redacted in place: each of its texts (text, identifier, module,
// category, file, function, thread and stack trace) as above, and in its
// user info and error info every key, every text and every byte string
// (read as text) as above, every scalar under a secret-named key (but a
// count under a plural), and every array or dictionary under one whole. Two
// keys that read the same once redacted are both kept, the later one with
// "(2) " before it ("(3) " for a third...). Each text is then
// cut to Logger::maximumTextBytes (never inside a value hidden), with a note
// of how much; a text the logger already cut (it ends in such a note) is
// scanned as one whose end is not its own: a secret that runs to it is hidden.
void redactSecrets(LogEntry& entry);

// As redactSecrets, but the scan ends at `until` wherever it is: each text,
// user-info key or value not scanned whole by then is left out, replaced by
// "<left out: not scanned for secrets before exit, N bytes>". Answers how
// many were left out (0: the entry is as redactSecrets leaves it).
std::size_t redactSecrets(LogEntry& entry, std::chrono::steady_clock::time_point until);

}  // namespace chronicle
