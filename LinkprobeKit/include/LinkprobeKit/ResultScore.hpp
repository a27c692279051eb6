#pragma once
// The verdict on a stored run, "Great" or "Fixes Required", and its problem
// lines. Everything is computed from the run on each read (main queue).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace linkprobekit {

class NetworkTestResult;

enum class ResultTier { fixesRequired, great };

std::string rawValue(ResultTier tier);  // "Fixes Required", "Great"
std::optional<ResultTier> fromRawValue(std::type_identity<ResultTier>, std::string_view text);
// The localised title: "BadResultTitle" or "GreatResultTitle".
std::string localizedDescription(ResultTier tier);

class ResultScore {
public:
    using Tier = ResultTier;

    // Not used by the scoring itself; kept for hosts that show problems.
    class ScoreProblem {
    public:
        enum class Kind { SpeedProblem, PhyModeProblem, HostReachabilityProblem };
        static ScoreProblem SpeedProblem(std::int64_t minimum) { return ScoreProblem(Kind::SpeedProblem, minimum, {}); }
        static ScoreProblem PhyModeProblem(std::string mode) {
            return ScoreProblem(Kind::PhyModeProblem, 0, std::move(mode));
        }
        static ScoreProblem HostReachabilityProblem() { return ScoreProblem(Kind::HostReachabilityProblem, 0, {}); }
        Kind kind() const { return kind_; }
        std::string description() const;
        std::string localizedDescription() const { return description(); }

    private:
        ScoreProblem(Kind kind, std::int64_t number, std::string text)
            : kind_(kind), number_(number), text_(std::move(text)) {}
        Kind kind_;
        std::int64_t number_;
        std::string text_;
    };

    static constexpr std::int64_t minDownloadSpeed = 10;  // Mbit/s
    static constexpr double minLatency = 99.0;            // ms, strictly below

    explicit ResultScore(std::shared_ptr<NetworkTestResult> test) : test(std::move(test)) {}

    Tier tier() const;
    // The problem lines joined with "\n", or "The network meets all requirements.".
    std::string scoreDescription() const;
    bool acceptableLatency() const;

    std::shared_ptr<NetworkTestResult> test;
};

// The host whose unreachability the verdict passes over: the last host of
// the configured TCP connect list (none when the list is empty).
std::optional<std::string> exemptReachabilityHost();

// Halves away from zero; non-finite values give 0.
long long roundedHalfAway(double value);

}  // namespace linkprobekit
