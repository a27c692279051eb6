// What a name says of the values under it, and the judge of a whole value.
#include "RedactionScan.hpp"

#include <algorithm>
#include <span>
#include <unordered_set>

namespace chronicle::redaction {

namespace {

// A number as text: a count, never a secret under a plural name.
bool isNumber(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    if (text.empty() || !isDigit(text[0])) return false;
    return text.find_first_not_of("0123456789.eE+-") == std::string_view::npos;
}

// The name's words, lower case, one after another in `letters`: split at
// separators, at lower-to-upper case changes (and before the last capital
// of a run of them), and between letters and digits; the digits that only
// number a name ("token2", "wep_key0") are left out. Each word says whether
// it may be read joined to the one before it: not across digits ("p2wd" is
// no "pwd"). A run of words joined is read in place: no word is copied.
class NameWords {
public:
    explicit NameWords(std::string_view name) {
        std::string lowered;
        lowered.reserve(name.size());
        std::vector<std::pair<std::size_t, std::size_t>> words;
        std::size_t start = 0;
        const auto close = [&] {
            if (lowered.size() > start) words.emplace_back(start, lowered.size());
            start = lowered.size();
        };
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            if (!isAlnum(c)) {
                close();
                continue;
            }
            const char before = i > 0 ? name[i - 1] : '\0';
            const bool boundary = lowered.size() > start &&
                                  ((isUpper(c) && (isLower(before) ||
                                                   (isUpper(before) && i + 1 < name.size() && isLower(name[i + 1])))) ||
                                   isDigit(c) != isDigit(before));
            if (boundary) close();
            lowered += lower(c);
        }
        close();
        letters_.reserve(lowered.size());
        bool digits = false;
        for (const auto& [from, to] : words) {
            if (isDigit(lowered[from])) {
                digits = true;
                continue;
            }
            starts_.push_back(letters_.size());
            joinable_.push_back(!digits);
            letters_.append(lowered, from, to - from);
            digits = false;
        }
        starts_.push_back(letters_.size());
    }

    std::size_t size() const { return starts_.size() - 1; }
    std::string_view operator[](std::size_t k) const { return run(k, k); }
    // Words `first` to `last` joined.
    std::string_view run(std::size_t first, std::size_t last) const {
        return std::string_view(letters_).substr(starts_[first], starts_[last + 1] - starts_[first]);
    }
    bool joinable(std::size_t k) const { return joinable_[k]; }

private:
    std::string letters_;
    std::vector<std::size_t> starts_;  // of each word, then the end of the last
    std::vector<bool> joinable_;
};

// Words that name a secret on their own.
constexpr std::string_view kSecretWords[] = {"pin",  "psk",  "digest", "signature", "sig",  "cookie", "authorization",
                                             "auth", "hmac", "otp",    "totp",      "hotp", "sid",    "privkey"};
// Words that name a secret also at the end of a word run together ("accesstoken", "adminpwd", "phpsessid").
constexpr std::string_view kSecretTails[] = {"token", "secret",   "password",  "passphrase", "passwd",
                                             "pwd",   "passcode", "sessionid", "sessid",     "credential"};
// Secrets named in one word or in parts ("passkey", "PassWord", "session_id", "oneTimeCode").
constexpr std::string_view kSecretPhrases[] = {"password", "passwd",    "passcode",    "passkey",
                                               "pincode",  "sessionid", "onetimecode", "onetimepin"};
// Whose PIN a word run together names ("staffpin", "adminPins"); a "spin" or "unpin" is none.
constexpr std::string_view kPinOwners[] = {"staff",  "admin", "user",  "sim",   "device",   "master",
                                           "unlock", "login", "kiosk", "store", "security", "access"};
// The longest run of a name's words that may spell one secret's word
// ("encryptionkeys").
constexpr std::size_t kLongestJoined = 16;
// The longest name judged by its words.
constexpr std::size_t kLongestName = 1024;
// What a key is a key to, when that makes it a credential ("apiKey",
// "privatekey", "wep_key0", a connection string's "AccountKey", a
// "Subscription-Key" header); a "sortKey" or "defaultsKey" is not one.
constexpr std::string_view kKeyKinds[] = {"api",     "access", "auth",       "private", "secret",  "session",
                                          "signing", "client", "encryption", "master",  "shared",  "wep",
                                          "wpa",     "wifi",   "network",    "ssh",     "account", "subscription"};
// Words after a secret's that make the name one of a property of it: its
// count, size, kind, time or place, its state, the tries at it, the consent
// to it, the server that issues or checks it ("token_count",
// "cookies_enabled", "X-Quillon-HMAC-Sent", "SignatureVersion",
// "auth_status", "pin_attempts", "password_changed_at", "cookie_consent",
// "AuthorizationServer"). Not words that may hold the secret or what gives
// it away: its state ("authState" may hold the tokens), hint,
// confirmation, hash, header, reset, change.
constexpr std::string_view kPropertyWords[] = {
    "count",     "counts",  "counter",  "total",      "used",      "usage",   "remaining", "left",     "limit",
    "max",       "min",     "length",   "len",        "size",      "enabled", "disabled",  "required", "allowed",
    "supported", "present", "type",     "kind",       "algorithm", "alg",     "method",    "version",  "format",
    "expiry",    "expires", "expired",  "expiration", "exp",       "ttl",     "lifetime",  "age",      "sent",
    "received",  "issued",  "created",  "updated",    "refreshed", "url",     "uri",       "endpoint", "path",
    "file",      "name",    "policy",   "policies",   "strength",  "rule",    "rules",     "status",   "consent",
    "changed",   "rotated", "revoked",  "attempts",   "attempt",   "tries",   "retries",   "failures", "locked",
    "lockout",   "valid",   "verified", "server",     "servers",   "host",    "provider",  "issuer",   "scope",
    "scopes"};
// Words before a secret's that make the name a count or a flag ("max_tokens", "hasPassword").
constexpr std::string_view kCounterWords[] = {"max", "min", "num", "total", "count", "has", "is"};

bool isOneOf(std::string_view word, std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Whether `word` is `secret`, or its plural.
std::optional<Secrecy> spelled(std::string_view word, std::string_view secret) {
    if (word == secret) return Secrecy::secret;
    if (word.size() == secret.size() + 1 && word.starts_with(secret) && word.back() == 's') return Secrecy::countable;
    return std::nullopt;
}

// The words a secret's word is, whole: the words that name a secret on their
// own, the phrases, a PIN of its owner ("staffpin") and a key of its kind
// ("apikey").
const std::unordered_set<std::string_view>& wholeSecretWords() {
    struct Words {
        std::vector<std::string> joined;  // what the set's views read
        std::unordered_set<std::string_view> all;
    };
    // Never destroyed: the log's writer may still scan during exit.
    static const Words& words = *[] {
        auto* made = new Words;
        for (std::string_view owner : kPinOwners) made->joined.push_back(std::string(owner) + "pin");
        for (std::string_view kind : kKeyKinds) made->joined.push_back(std::string(kind) + "key");
        made->all.insert(made->joined.begin(), made->joined.end());
        made->all.insert(std::begin(kSecretWords), std::end(kSecretWords));
        made->all.insert(std::begin(kSecretPhrases), std::end(kSecretPhrases));
        return made;
    }();
    return words.all;
}

// Whether a longer run of words, ending in `word`, may still name a secret:
// its singular is the end of a secret's whole word or of a tail.
bool mayGrowIntoSecret(std::string_view word) {
    // Never destroyed: the log's writer may still scan during exit.
    static const std::unordered_set<std::string_view>& ends = *[] {
        auto* made = new std::unordered_set<std::string_view>;
        const auto add = [&](std::string_view secret) {
            for (std::size_t from = 0; from <= secret.size(); ++from) made->insert(secret.substr(from));
        };
        for (std::string_view secret : wholeSecretWords()) add(secret);
        for (std::string_view tail : kSecretTails) add(tail);
        return made;
    }();
    return ends.contains(word.ends_with('s') ? word.substr(0, word.size() - 1) : word);
}

// Whether one word names a secret, given the word before it (for keys):
// one of the whole words above, a word that ends in a secret's tail
// ("accesstoken"), or "key" after its kind ("api key"); each also as a
// plural, which names a count of them. No secret's word ends in "s", so a
// word is read without its plural's "s".
std::optional<Secrecy> secretWord(std::string_view word, std::string_view before) {
    const bool plural = word.ends_with('s');
    const std::string_view singular = plural ? word.substr(0, word.size() - 1) : word;
    if (singular.empty()) return std::nullopt;
    const bool secret = wholeSecretWords().contains(singular) ||
                        std::any_of(std::begin(kSecretTails), std::end(kSecretTails),
                                    [&](std::string_view tail) {
                                        return singular.back() == tail.back() && singular.ends_with(tail);
                                    }) ||
                        (singular == "key" && isOneOf(before, kKeyKinds));
    if (!secret) return std::nullopt;
    return plural ? Secrecy::countable : Secrecy::secret;
}

// The first letters of every secret's name: a name whose letters hold none
// of them names no secret, and is let go without splitting it into words.
bool mayNameSecret(std::string_view name) {
    // Never destroyed: the log's writer may still scan during exit.
    static const std::vector<std::string_view>& stems = *[] {
        auto* made = new std::vector<std::string_view>{"key"};
        for (std::span<const std::string_view> list :
             {std::span<const std::string_view>(kSecretWords), std::span<const std::string_view>(kSecretTails),
              std::span<const std::string_view>(kSecretPhrases)})
            for (std::string_view word : list) made->push_back(word.substr(0, 3));
        std::sort(made->begin(), made->end());
        made->erase(std::unique(made->begin(), made->end()), made->end());
        return made;
    }();
    std::string letters;
    for (char c : name)
        if (isUpper(c) || isLower(c)) letters += lower(c);
    return std::any_of(stems.begin(), stems.end(),
                       [&](std::string_view stem) { return letters.find(stem) != std::string::npos; });
}

// Whether a run of words ends as a secret's word does, its plural's "s"
// aside: every word secretWord and the phrases match ends in one of these
// three letters. Most runs are let go here, so a long name is judged fast.
bool mayEndAsSecret(std::string_view run) {
    // The last three letters of a word, as a number; npos for other characters.
    const auto ending = [](std::string_view word) {
        std::size_t number = 0;
        for (char c : word.substr(word.size() - 3)) {
            if (!isLower(c)) return npos;
            number = number * 26 + static_cast<std::size_t>(c - 'a');
        }
        return number;
    };
    // Never destroyed: the log's writer may still scan during exit.
    static const std::vector<bool>& endings = *[&] {
        auto* made = new std::vector<bool>(26 * 26 * 26);
        for (std::string_view word : {"pin", "key"}) (*made)[ending(word)] = true;
        for (std::span<const std::string_view> list :
             {std::span<const std::string_view>(kSecretWords), std::span<const std::string_view>(kSecretTails),
              std::span<const std::string_view>(kSecretPhrases)})
            for (std::string_view word : list) (*made)[ending(word)] = true;
        return made;
    }();
    const auto endsAs = [&](std::string_view word) {
        if (word.size() < 3) return false;
        const std::size_t number = ending(word);
        return number != npos && endings[number];
    };
    return endsAs(run) || (run.ends_with('s') && endsAs(run.substr(0, run.size() - 1)));
}

// Each run of the name's words joined, ending at word `last`, shortest first:
// a name's parts may be joined in any way ("Pass_Word", "AUTHorization").
// `visit(joined, first)` answers whether to stop. Answers the runs visited.
template <typename Visit>
std::size_t joinedRuns(const NameWords& words, std::size_t last, Visit visit) {
    std::size_t visited = 0;
    for (std::size_t j = last + 1, length = 0; j-- > 0 && length < kLongestJoined;) {
        const std::string_view joined = words.run(j, last);
        length = joined.size();
        ++visited;
        if (visit(joined, j) || !words.joinable(j)) break;
    }
    return visited;
}

}  // namespace

Secrecy secrecyOf(std::string_view name, std::size_t& work) {
    // Longer than any name a program writes: taken for a secret's, so that
    // its value is hidden and a long run of words costs no time.
    if (name.size() > kLongestName) return Secrecy::secret;
    work += name.size();
    if (!mayNameSecret(name)) return Secrecy::none;
    // The shell's working folders.
    if (equalsIgnoringCase(name, "pwd") || equalsIgnoringCase(name, "oldpwd")) return Secrecy::workingDirectory;
    work += name.size();
    const NameWords words(name);
    if (words.size() == 1)
        if (auto found = spelled(words[0], "key")) return *found;
    // The last secret the name names, from word `first` to word `last`: the
    // fewest words that name it, however they are joined.
    std::optional<Secrecy> found;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The runs ending at word i end in the same letters: most are let go at once.
        ++work;
        std::size_t from = i;
        while (words.run(from, i).size() < 4 && words.joinable(from) && from > 0) --from;
        const std::string_view ending = words.run(from, i);
        if (!mayEndAsSecret(ending.substr(ending.size() - std::min<std::size_t>(ending.size(), 4)))) continue;
        work += joinedRuns(words, i, [&](std::string_view joined, std::size_t j) {
            // Four letters or more end as `ending` does.
            if (joined.size() < 4 && !mayEndAsSecret(joined)) return false;
            const std::optional<Secrecy> secret = secretWord(joined, j > 0 ? words[j - 1] : "");
            if (secret) {
                found = secret;
                first = j;
                last = i;
                return true;
            }
            return !mayGrowIntoSecret(joined);
        });
    }
    if (!found) return Secrecy::none;
    work += words.size() - last;
    for (std::size_t i = last + 1; i < words.size(); ++i)
        if (isOneOf(words[i], kPropertyWords)) return Secrecy::none;
    if (first > 0 && isOneOf(words[first - 1], kCounterWords)) return Secrecy::none;
    return *found;
}

Secrecy secrecyOf(std::string_view name) {
    std::size_t work = 0;
    return secrecyOf(name, work);
}

namespace {

bool isOneOfIgnoringCase(std::string_view word, std::span<const std::string_view> list) {
    return std::any_of(list.begin(), list.end(), [&](std::string_view item) { return equalsIgnoringCase(word, item); });
}

// Values that say a secret is not there.
constexpr std::string_view kAbsent[] = {"none", "(none)", "null", "nil", "empty", "missing", "unset", "n/a"};

// Whether a part of a path holds a field of a secret's name ("?token=x"):
// no folder is named so, and the field's value may be anything.
bool holdsSecretField(std::string_view part, std::size_t& work) {
    for (std::size_t mark = part.find('='); mark != npos; mark = part.find('=', mark + 1)) {
        std::size_t name = mark;
        while (name > 0 && isNameChar(part[name - 1])) --name;
        if (name < mark && secrecyOf(part.substr(name, mark - name), work) != Secrecy::none) return true;
    }
    return false;
}

// Whether a value opens with a folder's path ("/home/kiosk", "~/x"): no part
// of it, up to a blank or a colon, looks like a credential or holds a field
// of a secret's name.
bool isFolder(std::string_view value, std::size_t& work, std::string_view stops = " \t:") {
    if (!value.starts_with('/') && !value.starts_with("~/")) return false;
    const std::string_view path = value.substr(0, std::min(value.find_first_of(stops), value.size()));
    for (std::size_t part = 0; part <= path.size();) {
        const std::size_t slash = std::min(path.find('/', part), path.size());
        if (looksLikeToken(path.substr(part, slash - part)) || holdsSecretField(path.substr(part, slash - part), work))
            return false;
        part = slash + 1;
    }
    return true;
}

}  // namespace

// Whether a value under a name of this secrecy stays as it is.
bool keptUnder(Secrecy secrecy, std::string_view value, std::size_t& work) {
    if (isOneOfIgnoringCase(value, kAbsent)) return true;
    if (secrecy == Secrecy::workingDirectory) return isFolder(value, work);
    return secrecy == Secrecy::countable && isNumber(value);
}

bool keptUnder(Secrecy secrecy, std::string_view value) {
    std::size_t work = 0;
    return keptUnder(secrecy, value, work);
}

namespace {

// Words that open a sentence about a secret rather than the secret itself
// ("HMAC: the key is empty", "token: expired"), besides those for none, and
// the names of signals ("sig: SIGTERM received").
constexpr std::string_view kProseOpeners[] = {
    "the",      "no",      "not",         "wrong",   "invalid", "incorrect", "expired", "rejected",
    "required", "unknown", "unavailable", "failed",  "cannot",  "sigterm",   "sigint",  "sighup",
    "sigkill",  "sigquit", "sigsegv",     "sigabrt", "sigpipe", "sigusr1",   "sigusr2", "sigchld",
    "sigalrm",  "sigbus",  "sigfpe",      "sigill",  "sigtrap", "sigcont",   "sigstop", "sigtstp"};

// Words that state a state of a secret a person chooses ("PIN: wrong, 2
// tries left", "password: not set"), besides those for none.
constexpr std::string_view kStateWords[] = {
    "not",      "no",       "set",      "wrong",    "invalid",   "incorrect", "expired",     "disabled",
    "enabled",  "missing",  "required", "rejected", "accepted",  "unknown",   "unavailable", "failed",
    "refused",  "locked",   "blocked",  "changed",  "reset",     "cleared",   "removed",     "tries",
    "try",      "attempts", "attempt",  "left",     "remaining", "is",        "was",         "has",
    "been",     "yet",      "too",      "short",    "weak",      "given",     "provided",    "needed",
    "supplied", "stored",   "saved",    "entered",  "valid",     "of",        "and",         "or"};

// The names of algorithms, whose names open a digest's own errors
// ("HMAC-SHA1 failed: HMAC refused.").
constexpr std::string_view kAlgorithmWords[] = {"hmac",   "sha", "sha1",   "sha224", "sha256", "sha384",
                                                "sha512", "md5", "pbkdf2", "hkdf",   "hs256",  "hs384",
                                                "hs512",  "aes", "rsa",    "ecdsa",  "ed25519"};

// Whether a word is an algorithm's name, alone or joined by dashes ("HMAC-SHA256").
bool isAlgorithmName(std::string_view word) {
    if (word.empty()) return false;
    for (std::size_t part = 0;;) {
        const std::size_t dash = word.find('-', part);
        if (!isOneOfIgnoringCase(word.substr(part, dash - part), kAlgorithmWords)) return false;
        if (dash == npos) return true;
        part = dash + 1;
    }
}

// Kinds of key that are a network's passphrase ("wifi_key", "wpaKey").
constexpr std::string_view kNetworkKinds[] = {"wifi", "wpa", "wep", "network"};
// The longest run that is a PIN of its owner or a network's key, plural: "securitypins".
constexpr std::size_t kLongestPinOrNetworkKey = 12;

}  // namespace

// Whether a secret of this name is one a person chooses (a password, a
// passphrase, a PIN, a shared secret): its value is kept only when it states
// a state. Other secrets (digests, signatures, tokens, keys, cookies) may be
// spoken of in a sentence. Read from the name's words: "shippingToken" names
// a token, not a PIN; a key to a Wi-Fi network is a passphrase.
bool isChosenSecretName(std::string_view name, std::size_t& work) {
    if (name.size() > kLongestName) return true;  // judged as strictly as any
    work += name.size();
    const NameWords words(name);
    const auto singularOf = [](std::string_view word) {
        return word.ends_with('s') ? word.substr(0, word.size() - 1) : word;
    };
    // A PIN of its owner, or the key to a Wi-Fi network (its passphrase).
    const auto pinOrNetworkKey = [&](std::string_view word, std::size_t j) {
        const std::string_view singular = singularOf(word);
        if (singular == "pin" ||
            (singular.ends_with("pin") && isOneOf(singular.substr(0, singular.size() - 3), kPinOwners)))
            return true;
        for (std::string_view kind : kNetworkKinds) {
            if (singular == "key" && j > 0 && words[j - 1] == kind) return true;
            if (singular.size() == kind.size() + 3 && singular.starts_with(kind) && singular.ends_with("key"))
                return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The longest run ending at word i holds every shorter one and ends
        // as they do: what is in it, or at its end, is in or at the end of
        // one of them.
        std::size_t first = i;
        while (words.run(first, i).size() < kLongestJoined && words.joinable(first) && first > 0) --first;
        const std::string_view longest = words.run(first, i);
        const std::string_view singular = singularOf(longest);
        work += i - first + 1;
        if (longest.find("pass") != npos || longest.ends_with("pwd") || singular.ends_with("psk") ||
            singular.ends_with("secret") || singular.ends_with("otp"))
            return true;
        const bool pincode = longest.find("pincode") != npos;
        if (!pincode && !singular.ends_with("pin") && !singular.ends_with("key")) continue;
        bool chosen = false;
        work += joinedRuns(words, i, [&](std::string_view word, std::size_t j) {
            chosen = word.starts_with("pincode") || pinOrNetworkKey(word, j);
            // Past the longest of those, only a run that starts as "pincode" may be one.
            return chosen || (!pincode && word.size() > kLongestPinOrNetworkKey);
        });
        if (chosen) return true;
    }
    return false;
}

bool isChosenSecretName(std::string_view name) {
    std::size_t work = 0;
    return isChosenSecretName(name, work);
}

// A word that looks like a credential: a number of four digits or more, a
// run of six or more mixing letters and digits, one of eight or more with a
// capital after its first letter (Base64) or closing in "=", or sixteen or
// more of hex; but no algorithm's name and no word of prose ("SIGUSR1").
bool looksLikeToken(std::string_view word) {
    if (word.size() < 4 || isAlgorithmName(word) || isOneOfIgnoringCase(word, kProseOpeners)) return false;
    bool letters = false;
    bool digits = false;
    bool innerCapital = false;
    bool hex = true;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        letters = letters || isUpper(c) || isLower(c);
        digits = digits || isDigit(c);
        innerCapital = innerCapital || (i > 0 && isUpper(c));
        hex = hex && isHex(c);
    }
    if (!letters) return digits && std::all_of(word.begin(), word.end(), isDigit);
    if (digits) return word.size() >= 6;
    if (word.size() >= 8 && (innerCapital || word.ends_with('='))) return true;
    return word.size() >= 16 && hex;
}

bool isWrittenName(std::string_view name) {
    std::size_t letters = name.size();
    while (letters > 0 && isDigit(name[letters - 1]) && name.size() - letters < 3) --letters;
    return letters > 0 && (isUpper(name[0]) || isLower(name[0])) &&
           std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(letters),
                       [](char c) { return isUpper(c) || isLower(c) || c == '_' || c == '-'; });
}

// OpenSSL writes its errors "error:<8 hex digits>:<library>:...": the code
// is a number the library gives the error, no credential.
std::size_t errorCodeLength(std::string_view word) {
    constexpr std::string_view kOpening = "error:";
    constexpr std::size_t kLength = kOpening.size() + 8 + 1;
    if (word.size() < kLength || !word.starts_with(kOpening) || word[kLength - 1] != ':') return 0;
    const std::string_view code = word.substr(kOpening.size(), 8);
    return std::all_of(code.begin(), code.end(), isHex) ? kLength : 0;
}

namespace {

bool statesAState(std::string_view word) {
    return isOneOfIgnoringCase(word, kStateWords) || isOneOfIgnoringCase(word, kAbsent);
}

// `word` without one closing mark of `marks` ("wrong," "set;").
std::string_view bare(std::string_view word, std::string_view marks) {
    return !word.empty() && marks.find(word.back()) != npos ? word.substr(0, word.size() - 1) : word;
}

// The words of a value, split at blanks (see blankLength).
class Words {
public:
    explicit Words(std::string_view text) : rest_(text) {}
    // The next word; empty at the value's end.
    std::string_view next() {
        std::size_t start = 0;
        for (std::size_t blank; start < rest_.size() && (blank = blankLength(rest_, start)) > 0;) start += blank;
        const std::size_t end = wordEnd(rest_, start);
        const std::string_view word = rest_.substr(start, end - start);
        rest_.remove_prefix(end);
        return word;
    }

private:
    std::string_view rest_;
};

// A word that names a secret of its own, whose value the scan reads in its
// turn: "token=..." (its value ends with the word) or "token:" (the rest,
// from just after the colon, is its value).
enum class Named { none, field, header };
Named namedValue(std::string_view word, std::size_t& work) {
    const std::size_t mark = word.find_first_of("=:");
    if (mark == 0 || mark == npos) return Named::none;
    const std::string_view name = word.substr(0, mark);
    if (!std::all_of(name.begin(), name.end(), isNameChar) || looksLikeToken(name) ||
        secrecyOf(name, work) == Secrecy::none)
        return Named::none;
    if (word[mark] == '=') {
        // Only when the scan reads the rest of the word as the field's value.
        const std::string_view value = word.substr(mark + 1);
        return value.empty() || wordFieldEnd(value) < value.size() ? Named::none : Named::field;
    }
    // "PIN:" or "PIN:4711": the rest is its value; "pwd://" opens a URL.
    const std::string_view after = word.substr(mark + 1);
    return after.starts_with("//") || after.starts_with("\\/") ? Named::none : Named::header;
}

// Whether a value under a secret a person chooses states a state of it: each
// word one of state or absence or a number of one or two digits, and one of
// them no number, whatever marks are between ("wrong, 2 tries left", "not
// set; not required."). A secret named in it ("required; token=...") is read
// by the scan as its own value.
bool statesAStateOnly(std::string_view value, std::size_t& work) {
    bool stated = false;
    Words words(value);
    for (std::string_view word = words.next(); !word.empty(); word = words.next()) {
        const Named named = namedValue(word, work);
        if (named == Named::header) return stated;
        if (named == Named::field) continue;
        const std::string_view plain = bare(word, ",.;:");
        const bool small = !plain.empty() && plain.size() <= 2 && std::all_of(plain.begin(), plain.end(), isDigit);
        if (!small && !statesAState(plain)) return false;
        stated = stated || !small;
    }
    return stated;
}

// Whether a value under another secret is a sentence about it: it opens with
// a word of prose or absence, or with an algorithm's name alone, before a
// mark or before a word of state or prose ("HMAC-SHA1 failed: ...").
bool isSentence(std::string_view value) {
    Words words(value);
    std::string_view first = words.next();
    // A name before its value ("HMAC-SHA1:..."): the word ends with its colon.
    if (const std::size_t colon = first.find(':'); colon != npos) first = first.substr(0, colon + 1);
    const std::string_view opening = bare(first, ",.");
    if (isOneOfIgnoringCase(opening, kProseOpeners) || isOneOfIgnoringCase(opening, kAbsent)) return true;
    const std::string_view algorithm = bare(first, ",.;:");
    if (!isAlgorithmName(algorithm)) return false;
    const std::string_view following = bare(words.next(), ",.;:");
    return algorithm.size() < first.size() || following.empty() || statesAState(following) ||
           isOneOfIgnoringCase(following, kProseOpeners);
}

}  // namespace

// The judge of a whole value, as its shape delimits it; `atCut`: the value
// runs to where its text was cut, so it may go on past the cut.
Verdict judge(Secrecy secrecy, bool chosen, Shape shape, std::string_view value, bool atCut, std::size_t& work) {
    if (value.empty()) return shape == Shape::quoted ? Verdict::hide : Verdict::keep;
    // Hidden already: the log's own form, the whole value.
    if (isRedacted(value)) return Verdict::keep;
    if (atCut) return Verdict::hide;
    // A folder's path, where it is not a line's value, is the whole value,
    // every part of it.
    if (keptUnder(secrecy, value, work) && (secrecy != Secrecy::workingDirectory || shape == Shape::header ||
                                            (value.find_first_of(" \t") == npos && isFolder(value, work, {})))) {
        // What follows a folder's path on its line is read as a sentence.
        if (secrecy == Secrecy::workingDirectory && value.find_first_of(" \t:") != npos) return Verdict::sentence;
        return Verdict::keep;
    }
    if (shape != Shape::header || secrecy == Secrecy::workingDirectory) return Verdict::hide;
    if (Words(value).next().empty()) return Verdict::keep;  // blanks only (escaped tabs)
    if (chosen) return statesAStateOnly(value, work) ? Verdict::keep : Verdict::hide;
    return isSentence(value) ? Verdict::sentence : Verdict::hide;
}

}  // namespace chronicle::redaction
