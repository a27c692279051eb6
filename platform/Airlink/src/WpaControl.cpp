/*
 * Talks to wpa_supplicant over a Unix datagram socket and turns its text replies into Network
 * values. open() yields a connected socket; request() sends a command and waits for the first
 * datagram that is not an event, while receive() picks up what arrives after attach(). Replies
 * carry nothing that ties them to a command and no lock is taken here, so threads that share a
 * connection must take turns. The parsers keep no state; scan rows and STATUS replies pass through
 * the same frequency, security and name helpers, so both describe a network in the same terms.
 */
#include "Airlink/WpaControl.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace airlink {

std::unique_ptr<WpaControl> WpaControl::open(const std::filesystem::path& path) {
    sockaddr_un remote{};
    remote.sun_family = AF_UNIX;
    const auto text = path.string();
    // The terminator has to fit too, so a path exactly as long as sun_path is refused rather than
    // cut.
    if (text.size() >= sizeof(remote.sun_path)) return nullptr;
    std::memcpy(remote.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // Autobind: an abstract local address the daemon replies to, nothing on disk.
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    // The length covers the family alone, which is what makes the kernel choose a name. The full
    // structure size would bind an abstract name made of zeros, the same one for each connection.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(sa_family_t)) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<WpaControl>(new WpaControl(fd));
}

WpaControl::~WpaControl() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Waits for one datagram up to the time-out; 0 only looks. A time-out, an interrupted poll and a
// socket error all come back as none, so callers cannot tell them apart.
std::optional<std::string> receiveOne(int fd, int timeoutMilliseconds) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMilliseconds);
    if (ready <= 0) return std::nullopt;
    std::string buffer(8192, '\0');
    // Does not block even if the message poll() announced is gone by now, which would otherwise
    // overrun the time-out.
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

// Events begin with a priority in angle brackets, as in <2>CTRL-EVENT-SCAN-RESULTS. An empty
// message counts as a reply.
bool isEvent(const std::string& message) {
    return !message.empty() && message.front() == '<';
}

}  // namespace

std::optional<std::string> WpaControl::request(std::string_view command, std::chrono::milliseconds timeout) {
    if (::send(fd_, command.data(), command.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(command.size())) {
        return std::nullopt;
    }
    // One deadline covers the whole exchange, so a run of events cannot stretch the wait: each
    // pass gets only the time that is left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond counts as expired. The test also keeps negative values
        // away from poll(), which would take them as no time limit.
        if (left.count() <= 0) return std::nullopt;
        auto reply = receiveOne(fd_, static_cast<int>(left.count()));
        if (!reply) return std::nullopt;
        if (!isEvent(*reply)) return reply;
    }
}

bool WpaControl::attach() {
    auto reply = request("ATTACH");
    // A prefix test, since the reply ends in a newline.
    return reply && reply->starts_with("OK");
}

std::optional<std::string> WpaControl::receive() {
    return receiveOne(fd_, 0);
}

// Reads left to right and consumes each escape whole, so the second half of an escaped backslash
// cannot start another escape. The result is raw bytes: it may hold zeros and need not be valid
// UTF-8.
std::string decodeEscapedSsid(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 >= text.size()) {
            out.push_back(c);
            continue;
        }
        const char next = text[++i];
        switch (next) {
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'e':
                out.push_back('\033');
                break;
            case 'x': {
                auto hex = [](char h) -> int {
                    if (h >= '0' && h <= '9') return h - '0';
                    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                    return -1;
                };
                const int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
                const int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
                // Without two hex digits the \x stays as text. i still points at the x, so the
                // loop copies whatever follows: \xg comes out unchanged.
                if (hi < 0 || lo < 0) {
                    out += "\\x";
                    break;
                }
                // For \xe9 this is 14 * 16 + 9 = 233. Adding 2 puts i on the second digit, and the
                // loop's own increment steps past it.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                break;
            }
            default:
                out.push_back(next);
                break;  // \\ and \"
        }
    }
    return out;
}

namespace {

// The parts are views into `text` and must not outlive it. Empty parts are kept so that columns
// hold their positions: "a\t\tb" gives three parts, and an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// Accepts a number only if it reaches the end of the text: "2437" gives 2437, "2437x" gives none.
// std::stoi throws when there are no digits or the value overflows, which also becomes none.
std::optional<int> toInt(std::string_view text) {
    if (text.empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const int value = std::stoi(std::string(text), &used);
        if (used != text.size()) return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

bool isHiddenName(const std::string& bytes) {
    // all_of is true for an empty range, so a missing name counts as hidden just like one made of
    // zeros.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

void applyFrequency(std::optional<int> frequency, Network& network) {
    network.frequency = frequency;
    // An unknown frequency leaves channel and band at the values the Network started with.
    if (!frequency) return;
    network.channel = channelForFrequency(*frequency);
    network.lastChannel = network.channel;
    network.band = bandForFrequency(*frequency);
}

void applyName(std::string bytes, Network& network) {
    if (isHiddenName(bytes)) {
        network.hidden = 1;
        network.ssid.reset();
    } else {
        network.ssid = std::move(bytes);
    }
}

}  // namespace

std::map<std::string, std::string> parseKeyValues(std::string_view text) {
    std::map<std::string, std::string> values;
    for (auto line : split(text, '\n')) {
        // Only the first equals sign separates, so a value may contain more of them: ssid=a=b
        // gives "a=b".
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // emplace does not overwrite, so the first line wins when a key is repeated.
        values.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    return values;
}

void applySecurity(std::string_view flags, Network& network) {
    // Plain substring search serves both formats: PSK is found in "[WPA2-PSK-CCMP][ESS]" and in
    // "WPA2-PSK". The tests are independent, so a network offering both PSK and SAE gets both
    // flags.
    auto has = [&](std::string_view word) { return flags.find(word) != std::string_view::npos; };
    if (has("WEP")) {
        network.wep = 1;
        network.requiresPassword = 1;
        network.authFlags |= authWEP;
    }
    if (has("PSK")) {
        network.wpa = 1;
        network.requiresPassword = 1;
        network.authFlags |= authWPAPersonal;
    }
    if (has("SAE")) {
        network.wpa = 1;
        network.requiresPassword = 1;
        network.authFlags |= authSAE;
    }
    if (has("EAP") || has("802.1X")) {
        network.wpa = 1;
        network.requiresPassword = 1;
        network.requiresIdentity = 1;
        network.authFlags |= authEnterprise;
    }
    // OWE encrypts without a password, so requiresPassword is left alone.
    if (has("OWE")) {
        network.wpa = 1;
        network.authFlags |= authOWE;
    }
    if (network.authFlags == 0) network.authFlags = authOpen;
}

std::vector<Network> parseScanResults(std::string_view text, const std::vector<std::string>& configured) {
    std::vector<Network> networks;
    for (auto line : split(text, '\n')) {
        auto fields = split(line, '\t');
        if (fields.size() < 4) continue;  // the header and blank lines
        const auto frequency = toInt(fields[1]);
        if (!frequency) continue;
        Network network;
        network.bssid = std::string(fields[0]);
        applyFrequency(frequency, network);
        network.signal = toInt(fields[2]);
        applySecurity(fields[3], network);
        // A row that stops after the flags is treated like one with an empty name, which makes the
        // network hidden.
        applyName(fields.size() > 4 ? decodeEscapedSsid(fields[4]) : std::string(), network);
        // Both sides are decoded bytes, since parseNetworkList() uses the same decoder. A hidden
        // network has no name to compare and is never marked here.
        if (network.ssid && std::find(configured.begin(), configured.end(), *network.ssid) != configured.end()) {
            network.passwordAvailable = 1;
        }
        networks.push_back(std::move(network));
    }
    return networks;
}

std::vector<std::string> parseNetworkList(std::string_view text) {
    std::vector<std::string> names;
    bool header = true;
    for (auto line : split(text, '\n')) {
        if (header) {
            header = false;
            continue;
        }
        auto fields = split(line, '\t');
        if (fields.size() >= 2) names.push_back(decodeEscapedSsid(fields[1]));
    }
    return names;
}

std::uint32_t phyModeFor(std::optional<int> wifiGeneration, std::optional<std::int32_t> frequency) {
    if (!wifiGeneration) return 0;
    if (*wifiGeneration == 4) return phyMode11n;
    if (*wifiGeneration == 5) return phyMode11ac;
    (void)frequency;
    return 0;  // 802.11ax and later have no bit of their own
}

std::optional<Network> parseStatus(std::string_view text) {
    const auto values = parseKeyValues(text);
    // Returns a pointer into `values`, or null for an absent key, so a missing line differs from
    // an empty value.
    auto value = [&](const char* key) -> const std::string* {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    };
    const auto* state = value("wpa_state");
    // Tested before anything else is read: in other states the reply may still hold keys, but
    // there is no joined network to describe.
    if (!state || *state != "COMPLETED") return std::nullopt;
    Network network;
    if (const auto* bssid = value("bssid")) network.bssid = *bssid;
    if (const auto* freq = value("freq")) applyFrequency(toInt(*freq), network);
    if (const auto* keyManagement = value("key_mgmt")) applySecurity(*keyManagement, network);
    if (const auto* pairwise = value("pairwise_cipher"); pairwise && *pairwise == "WEP-40")
        applySecurity("WEP", network);
    applyName(value("ssid") ? decodeEscapedSsid(*value("ssid")) : std::string(), network);
    if (network.requiresPassword) network.passwordAvailable = 1;  // joined, so its key is configured
    std::optional<int> generation;
    if (const auto* g = value("wifi_generation")) generation = toInt(*g);
    network.phyMode = phyModeFor(generation, network.frequency);
    return network;
}

}  // namespace airlink
