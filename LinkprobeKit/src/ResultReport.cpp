// The plain-text report of one stored run (NetworkTestResult::emailDescription).

#include <charconv>
#include <cmath>

#include "Kerrow/DeviceInfo.hpp"
#include "Kerrow/Store.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/ResultScore.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "Orbis/Bundle.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/ICULibrary.hpp"
#include "Orbis/Locale.hpp"

namespace linkprobekit {

namespace {

std::string L(std::string_view key) {
    return LinkprobeKit::localizedString(key);
}

// Shortest digits that read back as the same value, always with a decimal
// point ("23.0", "133.75").
std::string decimal(double value) {
    // The shortest form of a double needs at most 24 characters, so 64 leaves ample room; should
    // the conversion fail, the text starts out empty.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // A value such as 23 comes out of to_chars as "23" and becomes "23.0", while 133.75 and
    // exponent forms such as "1e+30" stay as they are. Infinity and NaN are excluded because
    // "inf.0" would make no sense.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Rounds halves away from zero and still shows the decimal point, so 41.5 prints as "42.0".
std::string roundedDecimal(double value) {
    return std::isfinite(value) ? decimal(std::round(value)) : decimal(value);
}

// Strips blanks at both ends and keeps inner ones. Once a first non-blank character is found a
// last one must exist too, so the length passed to substr cannot underflow.
std::string trimmed(const std::string& text) {
    const char* blank = " \t\n\r\v\f";
    auto first = text.find_first_not_of(blank);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(blank);
    return text.substr(first, last - first + 1);
}

}  // namespace

// Builds the report by appending sections in a fixed order. A section whose records are absent is
// mostly left out, while a missing field inside a printed section shows the localized
// "NotAvailable" text. The call to tier() goes through shared_from_this(), so the run must be
// owned by a shared pointer.
std::string NetworkTestResult::emailDescription(std::optional<bedrock::Date> now,
                                                std::optional<std::string> localeIdentifier) {
    const std::string NA = L("NotAvailable");
    auto orNA = [&](const std::optional<std::string>& text) { return text ? *text : NA; };
    std::string out;

    // Header.
    out += L("EmailTitle") + "\n";
    // Both parameters are overrides: without them the current clock and the current locale decide
    // how the date line reads.
    out += orbis::unicode::shortDateTime(now.value_or(orbis::Clock::current().now()),
                                         localeIdentifier.value_or(orbis::Locale::current().identifier())) +
           "\n";
    out += L("OverallResult") + ": " + L(tier() == ResultTier::great ? "GreatResultTitle" : "BadResultTitle");
    out += "\n=============\n\n";

    // Speed and the first throughput trial.
    out += L("EmailDownloadSpeedLabel") + ": " + formattedSpeed() + " Mbps\n";
    // Megabytes and pod come from the first trial alone, whereas the speed above is the average
    // over the trials. If there is no trial, or the first object has another type, a bare line
    // break keeps the spacing.
    auto throughputs = objects("throughputTests");
    if (auto first =
            throughputs.empty() ? nullptr : std::dynamic_pointer_cast<ThroughputTestResult>(throughputs.front())) {
        out += L("EmailTotalMegabytesDownloadedTitle") + ": " + decimal(first->totalMegabytesDownloaded()) + "MB\n";
        out += L("EmailPODTitle") + ": " + orNA(first->pod()) + "\n\n";
    } else {
        out += "\n";
    }

    // Host reachability.
    if (!objects("reachabilityTests").empty()) {
        out += L("EmailHostReachabilityTitle") + "\n";
        // A host without a URL gets no line here, yet if it is unreachable it still fails the run
        // in allHostsReachable().
        for (const auto& host : reachabilityTests())
            if (auto url = host->url()) out += (host->reachable() ? "[✓] " : "[X] ") + *url + "\n";
        out += "\n";
    }

    // Latency.
    if (!objects("latencyTests").empty()) {
        out += L("EmailLatencyTitle") + "\n";
        for (const auto& test : latencyTests()) {
            auto latencies = test->latencies();
            // A test with no latency list is skipped together with its loss figures. An empty list
            // is different: it drops the latency values but still prints packet loss and attempts.
            if (!latencies) continue;
            out += formatWithText(L("EmailLatencyResultTitle"), test->url().value_or("No Host URL"));
            if (!latencies->empty()) {
                out += L("Latencies") + ": ";
                for (std::size_t i = 0; i < latencies->size(); ++i)
                    out += (i ? ", " : "") + roundedDecimal((*latencies)[i]) + "ms";
            }
            out += "\n";
            // With no attempt there is no loss figure.
            out += L("Packet Loss") + ": ";
            // The cast forces floating-point division before scaling. One packet lost out of 8
            // attempts gives 0.125, then 12.5, and prints as "13.0%"; whole-number division would
            // give 0.
            if (test->totalAttempts() > 0)
                out += roundedDecimal(static_cast<double>(test->packetsLost()) / test->totalAttempts() * 100.0) + "%\n";
            else
                out += NA + "\n";
            out += L("Packets Lost") + ": " + std::to_string(test->packetsLost()) + "\n";
            out += L("Total Attempts") + ": " + std::to_string(test->totalAttempts()) + "\n\n";
        }
    }

    // Zero-configuration browsing.
    out +=
        L("EmailOlvaneTitle") + "\n" +
        L(anyOlvaneServicesFound() ? "EmailOlvaneServiceFoundDescription" : "EmailOlvaneNoServicesFoundDescription") +
        "\n\n";

    // Network.
    auto wireless = wirelessNetwork();
    // The wireless section needs both the collected metrics and a wireless record. If either is
    // missing, the cellular branch is tried, so a run with a wireless record but no metrics can
    // still report its cellular network.
    if (collectedInternalMetrics() && wireless) {
        out += L("EmailLocalNetworkSectionTitle") + ":\n";
        out += L("EmailNetworkSSID") + ": " + orNA(wireless->ssid()) + "\n";
        out += L("EmailNetworkType") + ": " + orNA(wireless->phyMode()) + "\n";
        out += L("EmailNetworkFrequencyTitle");
        // The channel number is printed together with the frequency; without a frequency the whole
        // entry reads as not available.
        if (auto frequency = wireless->frequency())
            out += ": Channel " + std::to_string(wireless->channel()) + " (" + *frequency + ")\n";
        else
            out += ": " + NA + "\n";
        out += L("EmailNetworkTransferRateTitle") + ": " + std::to_string(wireless->transferRate()) + " Mbps\n";
        out += L("EmailNetworkSignalStrengthTitle") + ": " + std::to_string(wireless->rssi()) + " dBm\n";
        out += L("EmailNetworkNoiseTitle") + ": " + std::to_string(wireless->noise()) + " dBm\n";
        // The line appears just when dual-band information was collected, so a missing line means
        // "not checked" and "No" means checked and not found. It is the same test that
        // dualbandMissing() uses to fail a run.
        if (collectedDualbandInfo())
            out += L("EmailNetworkDualbandTitle") + ": " +
                   L(wireless->dualbandChannel() == WirelessNetwork::noDualbandChannel ? "No" : "Yes");
        out += "\n";
    } else if (auto cellular = cellularNetwork()) {
        out += L("CellularNetworkSectionTitle") + "\n";
        out += L("CellularNetworkCarrier") + ": " + orNA(cellular->carrier()) + "\n";
        out += L("CellularNetworkRadioTechnology") + ": " + orNA(cellular->radioTechnology()) + "\n\n";
    }

    // Location.
    if (auto where = location())
        out += L("EmailLocationCoordinatesTitle") + ":\n" + decimal(where->latitude()) + ", " +
               decimal(where->longitude()) + "\n\n";

    // Store.
    if (auto store = userSelectedStore()) {
        // These lines begin with their line break instead of ending with one, which is why the
        // section closes with two. Stored data that cannot be decoded gives no store, so the
        // section then disappears as if none had been chosen.
        out += L("EmailStoreTitle");
        out += "\n\t " + L("EmailStoreID") + ": " + std::to_string(store->keldaId);
        out += "\n\t " + L("EmailStoreName") + ": " + store->storeName;
        out += "\n\t " + L("EmailStoreCompany") + ": " + orNA(store->companyName);
        out += "\n\t " + L("EmailStoreAddress") + ": " + orNA(store->fullAddress());
        out += "\n\t " + L("EmailStoreLocation") + ": " + decimal(store->latitude.value_or(0.0)) + ", " +
               decimal(store->longitude.value_or(0.0));
        auto raw = storeSelectionMethodRaw();
        // The raw text is printed only if it is one of these three spellings. A new selection
        // method must be added here too, or the report shows it as not available.
        bool known = raw && (*raw == "manualEntry" || *raw == "exhibd" || *raw == "storePicker");
        out += "\n\t " + L("EmailStoreSelectionMethod") + ": " + (known ? *raw : NA);
        out += "\n\n";
    }

    // Application.
    const orbis::Bundle host(orbis::Bundle::main().path());
    out += L("EmailAppInfoTitle") + "\n";
    out += L("EmailAppInfoID") + ": " + orNA(LinkprobeKit::shared().appID()) + "\n";
    out += L("EmailAppInfoVersion") + ": " + orNA(host.shortVersion()) + "\n";
    out += L("EmailAppInfoBusinessCategory") + ": " + orNA(LinkprobeKit::shared().businessCategory()) + "\n\n";

    // Device.
    const kerrow::DeviceInfo device = kerrow::DeviceInfo::currentDevice();
    out += L("EmailDeviceInfoTitle") + "\n";
    out += L("EmailDeviceInfoModelDescription") + ": " + orNA(device.modelDescription()) + "\n";
    out += L("EmailDeviceInfoCountryCode") + ": " + orNA(device.countryCode) + "\n";
    // Platform and version are printed as a pair, and both are left out when the device has no
    // system entry for the current platform.
    if (auto os = device.osForPlatform(kerrow::currentPlatformType())) {
        out += L("EmailDeviceInfoPlatform") + ": " + kerrow::rawValue(kerrow::currentPlatformType()) + "\n";
        out += L("EmailDeviceInfoVersion") + ": " + os->version.description() + "\n";
    }
    out += "\n";

    // Sections end with blank lines whether or not another follows, so the surplus at the end is
    // cut off here.
    return trimmed(out);
}

}  // namespace linkprobekit
