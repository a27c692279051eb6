// Clock-synchronised playback across processes: two screensavers in two
// processes, started at different moments on the same synchronised clip,
// each watching the frame its video sink shows. Every frame change is
// stamped with the wall clock and compared with the frame the clock asks for
// (position = seconds since local midnight modulo the clip's length), and the
// two processes are compared frame by frame. Also the time from start to the
// first frame.
//
//   vitrine_sync_bench [--seconds 30] [--stagger 1.3] [--rate 60|30|29.97]
//                      [--clip-seconds 10] [--after-loops N] [--uncompensated]
//
// --rate and --clip-seconds make the clip (60 fps, 10 s by default).
// --after-loops N starts the second player once the first has played N
// loops (plus the stagger), and counts only what both show from then on:
// a player that has looped against one started fresh.
// --uncompensated runs the start the clock-aligned seek replaces (seek to the
// clock's position, then play), to show what it mends.
//
// bench/sync/run.sh runs the 30 and 29.97 fps cases.
//
// Run on demand; not part of CI. Headless: fake sinks with clock sync.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "MediaClip.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/RunLoop.hpp"
#include "Stowage/ManagedObjectID.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"

namespace {

using Screensaver = vitrine::ScreensaverViewController;

double wallNow() {
    return orbis::Clock::current().now().timeIntervalSince1970();
}

// How late (positive) the frame at `position` came at `wall`, against the
// clock's position, wrapped into half a loop either way.
double lateness(double wall, double position, double duration) {
    const double expected = *Screensaver::synchronizedPosition(
        Screensaver::secondsSinceMidnight(orbis::Date::fromUnix(wall), orbis::Calendar::current()), duration);
    double error = expected - position;
    error -= duration * std::round(error / duration);
    return error;
}

// The start without compensation, for comparison: seek to the clock's
// position as it is when the seek is asked for, then play; so every start
// lands late by what the seek took.
struct PlainLoop {
    std::shared_ptr<orbis::media::Player> player = std::make_shared<orbis::media::Player>();
    orbis::NotificationCenter::ObserverToken token;

    explicit PlainLoop(const std::string& clip) {
        player->replaceCurrentItem(orbis::media::PlayerItem::make(orbis::URL::fileURL(clip)));
        token = orbis::NotificationCenter::defaultCenter().addObserver(
            orbis::media::PlayerItem::didPlayToEndTimeNotification, nullptr, std::nullopt,
            [this](const auto&) { begin(); });
        player->seek(orbis::media::MediaTime::zero(), [this](bool) { begin(); });  // once loaded
    }
    void begin() {
        const double d = player->currentItem()->duration().seconds();
        const double t = *Screensaver::synchronizedPosition(Screensaver::secondsSinceMidnight(), d);
        const auto zero = orbis::media::MediaTime::zero();
        player->seek(orbis::media::MediaTime::fromSeconds(t, 1000000), zero, zero, [this](bool) { player->play(); });
    }
};

int runPlayer(const std::string& clip, double seconds, const std::string& output, bool compensated) {
    const double started = wallNow();
    orbis::media::Player::setSinkDescriptions("fakesink sync=true qos=true max-lateness=20000000",
                                              "fakesink sync=true");
    std::shared_ptr<Screensaver> screensaver;
    std::optional<PlainLoop> plain;
    std::shared_ptr<orbis::media::Player> player;
    if (compensated) {
        screensaver = Screensaver::make();
        screensaver->play(stowage::ManagedObjectID("bench", "VideoFile", 1, false), clip, {.synchronized = true});
        player = screensaver->player();
    } else {
        plain.emplace(clip);
        player = plain->player;
    }
    std::ofstream out(output);
    out.precision(17);
    std::optional<double> last;
    bool firstFrame = false, playing = false;
    while (wallNow() - started < seconds) {
        orbis::RunLoop::main().runOnce(false);
        auto shown = player->displayedFrameTime();
        if (!playing && player->timeControlStatus() == orbis::media::TimeControlStatus::playing) {
            playing = true;
            out << "P " << wallNow() - started << "\n";
        }
        if (shown && !firstFrame) {
            firstFrame = true;
            out << "S " << wallNow() - started << "\n";
        }
        if (shown && playing && (!last || shown->seconds() != *last)) {
            last = shown->seconds();
            out << "F " << wallNow() << " " << *last << "\n";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return 0;
}

struct Trace {
    double toFirstFrame = NAN, toPlaying = NAN;
    std::vector<std::pair<double, double>> frames;  // wall, position
};

Trace readTrace(const std::string& path) {
    Trace trace;
    std::ifstream in(path);
    std::string kind;
    while (in >> kind) {
        if (kind == "S") {
            in >> trace.toFirstFrame;
        } else if (kind == "P") {
            in >> trace.toPlaying;
        } else {
            double wall, position;
            in >> wall >> position;
            trace.frames.emplace_back(wall, position);
        }
    }
    return trace;
}

void report(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%-40s no samples\n", what);
        return;
    }
    for (auto& v : values) v = std::abs(v) * 1000;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
    };
    std::printf("%-40s n=%-5zu median %6.2f ms   p99 %6.2f ms   max %6.2f ms\n", what, values.size(), at(0.5), at(0.99),
                values.back());
}

pid_t spawn(const char* self, const std::string& clip, double seconds, const std::string& output, bool compensated) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string duration = std::to_string(seconds);
        execl(self, self, compensated ? "--player" : "--plain-player", clip.c_str(), duration.c_str(), output.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--player") return runPlayer(argv[2], std::atof(argv[3]), argv[4], true);
    if (argc == 5 && std::string(argv[1]) == "--plain-player")
        return runPlayer(argv[2], std::atof(argv[3]), argv[4], false);

    double seconds = 30, stagger = 1.3, requestedClipSeconds = 10;
    int afterLoops = 0;
    std::string rate = "60";
    bool compensated = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--uncompensated") compensated = false;
        if (arg == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        if (arg == "--stagger" && i + 1 < argc) stagger = std::atof(argv[++i]);
        if (arg == "--rate" && i + 1 < argc) rate = argv[++i];
        if (arg == "--clip-seconds" && i + 1 < argc) requestedClipSeconds = std::atof(argv[++i]);
        if (arg == "--after-loops" && i + 1 < argc) afterLoops = std::atoi(argv[++i]);
    }
    // 29.97 fps is 30000/1001, as broadcast video has it.
    const bool ntsc = rate == "29.97";
    const int numerator = ntsc ? 30000 : std::atoi(rate.c_str()), denominator = ntsc ? 1001 : 1;
    if (numerator <= 0) return 2;
    const double fps = static_cast<double>(numerator) / denominator;
    const long frames = std::lround(requestedClipSeconds * fps);
    const double clipSeconds = frames / fps;  // whole frames: the length the players loop on
    const auto clip = vitrine::testing::makeTestClip({.seconds = requestedClipSeconds,
                                                      .framesPerSecond = numerator,
                                                      .frameRateDenominator = denominator,
                                                      .width = 320,
                                                      .height = 180});
    stagger += afterLoops * clipSeconds;
    char folder[] = "/tmp/vitrine-sync-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string a = std::string(folder) + "/a.trace", b = std::string(folder) + "/b.trace";

    std::printf(
        "clip %s (%ld frames, %.4f s at %.2f fps); players started %.1f s apart (A has looped %d times), "
        "%.0f s each; %s\n",
        clip.c_str(), frames, clipSeconds, fps, stagger, afterLoops, seconds,
        compensated ? "the screensaver's clock-aligned start" : "uncompensated: seek, then play");
    const pid_t first = spawn("/proc/self/exe", clip, seconds + stagger, a, compensated);
    std::this_thread::sleep_for(std::chrono::duration<double>(stagger));
    const pid_t second = spawn("/proc/self/exe", clip, seconds, b, compensated);
    int status = 0;
    waitpid(first, &status, 0);
    waitpid(second, &status, 0);

    const Trace ta = readTrace(a), tb = readTrace(b);
    std::printf("start to first frame: A %.0f ms, B %.0f ms; start to playing: A %.0f ms, B %.0f ms\n",
                ta.toFirstFrame * 1000, tb.toFirstFrame * 1000, ta.toPlaying * 1000, tb.toPlaying * 1000);

    // Against the clock: how late each frame came. The first half second of
    // each player is its start, reported above; the rest is steady play.
    // The frame that lands after each loop's seek is held (shown early) until
    // its moment comes; it is counted apart from the frames of steady play.
    std::vector<double> clockA, clockB, heldA, heldB, between;
    std::map<long long, double> slotsA;  // the frame's ideal wall moment (ms) -> its lateness
    const double startB = tb.frames.empty() ? 0 : tb.frames.front().first;
    double previous = -1;
    for (const auto& [wall, position] : ta.frames) {
        const double late = lateness(wall, position, clipSeconds);
        const bool held = position < previous;
        previous = position;
        if (wall >= startB + 0.5) (held ? heldA : clockA).push_back(late);
        slotsA[std::llround((wall - late) * 1000)] = late;
    }
    previous = -1;
    for (const auto& [wall, position] : tb.frames) {
        const double late = lateness(wall, position, clipSeconds);
        const bool held = position < previous;
        previous = position;
        if (wall < startB + 0.5) continue;
        if (held) {
            heldB.push_back(late);
            continue;
        }
        clockB.push_back(late);
        // The same frame of the same loop in A: the same ideal moment.
        const long long slot = std::llround((wall - late) * 1000);
        for (long long s = slot - 1; s <= slot + 1; ++s) {
            auto found = slotsA.find(s);
            if (found != slotsA.end()) {
                between.push_back(late - found->second);
                break;
            }
        }
    }
    report("player A against the clock", clockA);
    report("player B against the clock", clockB);
    report("between A and B (same frames)", between);
    report("A: frame held at each loop's start", heldA);
    report("B: frame held at each loop's start", heldB);
    std::printf("frame at %.2f fps: %.2f ms; sampling adds up to ~1 ms\n", fps, 1000.0 / fps);
    std::remove(a.c_str());
    std::remove(b.c_str());
    rmdir(folder);
    return 0;
}
