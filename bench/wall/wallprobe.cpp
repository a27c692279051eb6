// The video wall bench's probe: makes clips whose frames carry their number
// in pixels, reads that number back from X screens, and compares two screens
// with each other and with the wall clock.
//
//   wallprobe clip --size WxH --rate NUM/DEN --frames N [--first K --count C]
//       raw I420 frames on standard output
//   wallprobe verify-clip --size WxH --frames N
//       reads decoded BGRx frames on standard input; each must carry its index
//   wallprobe mp4-duration FILE
//       the movie's and the video track's durations as the file states them
//   wallprobe decode --display :N [--expect K] [--wait SECONDS]
//       the number on one screen now
//   wallprobe measure --a :N --b :M --rate NUM/DEN --frames N --seconds S
//                     --samples FILE [--timeout S] [--snapshots DIR] [--title T]
//       grabs both screens in pairs until both have shown numbers for S
//       seconds, writes every pair to FILE, then prints the report
//   wallprobe report --samples FILE --rate NUM/DEN --frames N [--title T]
//       the report of an earlier run
//
// The code: ten columns across the picture, the number's bits (most
// significant first) in an upper band, their complement in a lower band; a
// block is white for 1, black for 0, grey between blocks. A screen reads as a
// number only when every block is clearly black or white and the two bands
// disagree everywhere, so a half-drawn or blended picture never counts.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int bitCount = 10;
constexpr double upperBand[2] = {0.20, 0.45};
constexpr double lowerBand[2] = {0.55, 0.80};
constexpr int sampleHalf = 3;  // a 7x7 square at each block's centre
constexpr int64_t maxPairGapNs = 5'000'000;
constexpr double startWindowS = 5.0;
constexpr double wrapWindowS = 1.0;
// A change of the wall clock against the monotonic one larger than this
// between two pairs is a step (a virtual machine resumed, NTP stepping).
constexpr int64_t clockStepNs = 1'000'000;
// After a step the players keep the old clock until they seek at the next
// wrap: the samples of one loop and this much more are left out.
constexpr double afterStepS = 2.0;

int64_t clockNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t nowNs() {
    return clockNs(CLOCK_REALTIME);
}
int64_t monotonicNs() {
    return clockNs(CLOCK_MONOTONIC);
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "wallprobe: %s\n", message.c_str());
    std::exit(2);
}

struct Rate {  // frames per second: num / den
    int64_t num = 30, den = 1;
};

Rate parseRate(const std::string& text) {
    Rate rate;
    if (std::sscanf(text.c_str(), "%" SCNd64 "/%" SCNd64, &rate.num, &rate.den) != 2 || rate.num <= 0 || rate.den <= 0)
        fail("rate must be NUM/DEN: " + text);
    return rate;
}

struct Size {
    int width = 640, height = 360;
};

Size parseSize(const std::string& text) {
    Size size;
    if (std::sscanf(text.c_str(), "%dx%d", &size.width, &size.height) != 2 || size.width < 2 * bitCount * 8 ||
        size.height < 64 || size.width % 2 || size.height % 2)
        fail("size must be WxH (even, at least 160x64): " + text);
    return size;
}

// --- the code in pixels ---

int columnLeft(int column, int width) {
    return column * width / bitCount;
}

int bandCentre(const double band[2], int height) {
    return int((band[0] + band[1]) / 2 * height);
}

// One I420 frame carrying `number`.
std::string makeFrame(Size size, int number) {
    const int w = size.width, h = size.height;
    std::string frame(size_t(w) * h * 3 / 2, char(128));
    auto* luma = reinterpret_cast<unsigned char*>(frame.data());
    for (int column = 0; column < bitCount; ++column) {
        const int left = columnLeft(column, w), right = columnLeft(column + 1, w);
        const int margin = (right - left) / 8;
        const bool bit = (number >> (bitCount - 1 - column)) & 1;
        for (const auto* band : {upperBand, lowerBand}) {
            const bool white = band == upperBand ? bit : !bit;
            const int top = int(band[0] * h), bottom = int(band[1] * h);
            for (int y = top; y < bottom; ++y)
                std::memset(luma + size_t(y) * w + left + margin, white ? 235 : 16, size_t(right - left - 2 * margin));
        }
    }
    return frame;
}

// Reads the number from BGRx pixels: `pixels` holds the rows from `firstRow`
// on of a picture `size` wide and high, `stride` bytes apart.
std::optional<int> readNumber(const unsigned char* pixels, int stride, int firstRow, Size size) {
    const auto meanLuma = [&](int cx, int cy) {
        int total = 0;
        for (int y = cy - sampleHalf; y <= cy + sampleHalf; ++y) {
            const unsigned char* row = pixels + size_t(y - firstRow) * stride;
            for (int x = cx - sampleHalf; x <= cx + sampleHalf; ++x) {
                const unsigned char* p = row + size_t(x) * 4;
                total += (p[0] + 2 * p[1] + p[2]) / 4;
            }
        }
        return total / ((2 * sampleHalf + 1) * (2 * sampleHalf + 1));
    };
    const auto level = [](int luma) -> int { return luma > 170 ? 1 : luma < 85 ? 0 : -1; };
    int number = 0;
    for (int column = 0; column < bitCount; ++column) {
        const int cx = (columnLeft(column, size.width) + columnLeft(column + 1, size.width)) / 2;
        const int upper = level(meanLuma(cx, bandCentre(upperBand, size.height)));
        const int lower = level(meanLuma(cx, bandCentre(lowerBand, size.height)));
        if (upper < 0 || lower < 0 || upper == lower) return std::nullopt;
        number = number << 1 | upper;
    }
    return number;
}

// --- screens ---

// Grabs the band rows of one X screen with shared memory (XGetImage where
// the server has no MIT-SHM).
class Screen {
public:
    explicit Screen(const std::string& name) {
        display_ = XOpenDisplay(name.c_str());
        if (!display_) fail("cannot open display " + name);
        const int screen = DefaultScreen(display_);
        if (DefaultDepth(display_, screen) < 24) fail(name + " must have depth 24");
        root_ = RootWindow(display_, screen);
        size_ = {DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
        firstRow_ = bandCentre(upperBand, size_.height) - sampleHalf;
        rows_ = bandCentre(lowerBand, size_.height) + sampleHalf + 1 - firstRow_;
        if (XShmQueryExtension(display_)) {
            image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                                     nullptr, &shm_, unsigned(size_.width), unsigned(rows_));
            if (image_ && image_->bits_per_pixel == 32)
                shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * rows_, IPC_CREAT | 0600);
            if (image_ && shm_.shmid >= 0) {
                shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
                shm_.readOnly = False;
                shared_ = shm_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display_, &shm_);
                XSync(display_, False);
                shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
            }
        }
    }
    ~Screen() {
        if (shared_) {
            XShmDetach(display_, &shm_);
            XDestroyImage(image_);
            shmdt(shm_.shmaddr);
        }
        XCloseDisplay(display_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // The number on screen now, if it reads as one.
    std::optional<int> read() {
        if (shared_) {
            if (!XShmGetImage(display_, root_, image_, 0, firstRow_, AllPlanes)) return std::nullopt;
            return readNumber(reinterpret_cast<unsigned char*>(image_->data), image_->bytes_per_line, firstRow_, size_);
        }
        XImage* image =
            XGetImage(display_, root_, 0, firstRow_, unsigned(size_.width), unsigned(rows_), AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        std::optional<int> number;
        if (image->bits_per_pixel == 32)
            number = readNumber(reinterpret_cast<unsigned char*>(image->data), image->bytes_per_line, firstRow_, size_);
        XDestroyImage(image);
        return number;
    }

    // The whole screen as a binary PPM.
    void writeSnapshot(const std::string& path) {
        XImage* image =
            XGetImage(display_, root_, 0, 0, unsigned(size_.width), unsigned(size_.height), AllPlanes, ZPixmap);
        if (!image) return;
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << size_.width << " " << size_.height << "\n255\n";
        for (int y = 0; y < size_.height; ++y)
            for (int x = 0; x < size_.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const char rgb[3] = {char(pixel >> 16), char(pixel >> 8), char(pixel)};
                out.write(rgb, 3);
            }
        XDestroyImage(image);
    }

private:
    Display* display_ = nullptr;
    Window root_ = 0;
    Size size_;
    int firstRow_ = 0, rows_ = 0;
    XShmSegmentInfo shm_{.shmseg = 0, .shmid = -1, .shmaddr = nullptr, .readOnly = False};
    XImage* image_ = nullptr;
    bool shared_ = false;
};

// --- samples and the report ---

struct Sample {
    int64_t tA = 0, tB = 0;                     // each screen's instant, CLOCK_REALTIME ns
    int64_t gap = 0;                            // the pair's spread, ns
    int a = -1, b = -1;                         // the numbers read, -1 when unreadable
    int64_t monotonic = 0;                      // CLOCK_MONOTONIC at the pair's start
    int64_t offsetBefore = 0, offsetAfter = 0;  // CLOCK_REALTIME - CLOCK_MONOTONIC at its start and end
};

// Local midnight before `t` (ns), as the local time zone has it.
int64_t localMidnightNs(int64_t t) {
    const time_t seconds = time_t(t / 1'000'000'000);
    tm local{};
    localtime_r(&seconds, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return int64_t(mktime(&local)) * 1'000'000'000;
}

struct ClockPosition {
    int frame = 0;      // the frame the clock says belongs on screen
    double phaseS = 0;  // seconds since the loop's start
};

// frame = floor(((t - midnight) mod D) * fps), D = frames / fps, in exact
// integer arithmetic: (t - midnight) * num mod frames * den * 1e9.
ClockPosition clockPosition(int64_t t, Rate rate, int frames) {
    const __int128 sinceMidnight = t - localMidnightNs(t);
    const __int128 unit = __int128(rate.den) * 1'000'000'000;
    const __int128 phase = (sinceMidnight * rate.num) % (unit * frames);
    return {int(phase / unit), double(phase) / double(rate.num) / 1e9};
}

// a - b on the loop's circle, in [-frames/2, frames/2).
int circular(int a, int b, int frames) {
    int d = ((a - b) % frames + frames) % frames;
    if (d >= (frames + 1) / 2) d -= frames;
    return d;
}

struct Series {
    std::vector<int> values;

    std::string row(const std::string& what, const std::string& window) const {
        std::ostringstream line;
        line << "| " << what << " | " << window << " | " << values.size() << " | ";
        if (values.empty()) {
            line << "- | - | - | - | - | - |";
            return line.str();
        }
        std::vector<int> sorted = values, magnitudes;
        std::sort(sorted.begin(), sorted.end());
        for (int v : values) magnitudes.push_back(std::abs(v));
        std::sort(magnitudes.begin(), magnitudes.end());
        const auto rank = [](const std::vector<int>& v, double p) {  // nearest rank
            const size_t at = size_t(std::ceil(p * double(v.size())));
            return v[std::min(v.size(), std::max<size_t>(at, 1)) - 1];
        };
        std::map<int, size_t> counts;
        for (int v : values) ++counts[v];
        std::vector<std::pair<size_t, int>> common;
        for (auto [value, count] : counts) common.push_back({count, value});
        std::sort(common.rbegin(), common.rend());
        std::ostringstream mostCommon;
        for (size_t i = 0; i < std::min<size_t>(4, common.size()); ++i) {
            char text[48];
            std::snprintf(text, sizeof text, "%s%+d: %.1f%%", i ? ", " : "", common[i].second,
                          100.0 * double(common[i].first) / double(values.size()));
            mostCommon << text;
        }
        line << rank(magnitudes, 0.5) << " | " << rank(magnitudes, 0.95) << " | " << magnitudes.back() << " | "
             << rank(sorted, 0.5) << " | " << sorted.front() << " .. " << sorted.back() << " | " << mostCommon.str()
             << " |";
        return line.str();
    }
};

std::vector<Sample> readSamples(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    std::vector<Sample> samples;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Sample s;
        if (std::sscanf(line.c_str(), "%" SCNd64 " %" SCNd64 " %" SCNd64 " %d %d %" SCNd64 " %" SCNd64 " %" SCNd64,
                        &s.tA, &s.tB, &s.gap, &s.a, &s.b, &s.monotonic, &s.offsetBefore, &s.offsetAfter) == 8)
            samples.push_back(s);
    }
    return samples;
}

// What one screen showed at its wraps: the new loop's first frame, when it
// came against the clock's wrap and how long it stayed. `use` says which
// samples count; `number` and `at` read one screen's value and instant.
template <typename Use, typename Number, typename At>
void reportSeam(const char* name, const std::vector<Sample>& samples, Rate rate, int frames, Use use, Number number,
                At at) {
    const double loopS = double(frames) * double(rate.den) / double(rate.num);
    std::map<int, int> firstFrames;
    std::vector<double> cameMs, stayedMs;
    int previousValue = -1, wrappedFrame = -1;  // wrappedFrame: the new loop's first frame, until it changes
    int64_t previousAt = 0, wrappedAt = 0;
    for (const Sample& s : samples) {
        if (!use(s)) {  // a gap in the record: start afresh after it
            previousValue = wrappedFrame = -1;
            continue;
        }
        if (number(s) < 0) continue;
        const int value = number(s);
        const int64_t t = at(s);
        if (previousValue >= 0 && value != previousValue) {
            const int64_t changed = previousAt / 2 + t / 2;
            if (wrappedFrame >= 0) {
                stayedMs.push_back(double(changed - wrappedAt) / 1e6);
                wrappedFrame = -1;
            }
            if (previousValue > frames * 3 / 4 && value < frames / 4) {
                const double phaseS = clockPosition(changed, rate, frames).phaseS;
                cameMs.push_back((phaseS < loopS / 2 ? phaseS : phaseS - loopS) * 1e3);
                ++firstFrames[value];
                wrappedFrame = value;
                wrappedAt = changed;
            }
        }
        previousValue = value;
        previousAt = t;
    }
    if (cameMs.empty()) return;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::ostringstream shown;
    for (auto [frame, count] : firstFrames)
        shown << (shown.tellp() ? ", " : "") << "frame " << frame << " " << count << "x";
    const auto [least, most] = std::minmax_element(cameMs.begin(), cameMs.end());
    std::printf(
        "- seam, %s: %zu wraps; first frame of the new loop: %s; it came %+.1f ms after the clock's wrap "
        "(median; %+.1f .. %+.1f) and stayed %.1f ms (median; one frame lasts %.1f ms).\n",
        name, cameMs.size(), shown.str().c_str(), median(cameMs), *least, *most,
        stayedMs.empty() ? 0.0 : median(stayedMs), 1e3 * double(rate.den) / double(rate.num));
}

void report(const std::vector<Sample>& samples, Rate rate, int frames, const std::string& title) {
    enum Window { steady, afterWrap, start };
    const char* windowNames[] = {"steady", "first 1 s after wrap", "first 5 s"};
    const double loopS = double(frames) * double(rate.den) / double(rate.num);
    // Windows are on the monotonic clock, so that a step does not move them.
    const auto monotonic = [](const Sample& s) { return s.monotonic; };

    std::optional<int64_t> firstA, firstB;  // monotonic
    std::vector<int64_t> steps;             // monotonic
    double steppedS = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        if (s.a >= 0 && !firstA) firstA = monotonic(s);
        if (s.b >= 0 && !firstB) firstB = monotonic(s);
        // A step within the pair, or since the one before.
        const int64_t before = i > 0 ? samples[i - 1].offsetAfter : s.offsetBefore;
        if (std::llabs(s.offsetAfter - s.offsetBefore) > clockStepNs ||
            std::llabs(s.offsetBefore - before) > clockStepNs) {
            steps.push_back(monotonic(s));
            steppedS += double(s.offsetAfter - before) / 1e9;
        }
    }
    std::printf("## %s\n\n", title.c_str());
    if (!firstA || !firstB) {
        std::printf("No pair of readable screens (A %s, B %s).\n\n", firstA ? "read" : "never read",
                    firstB ? "read" : "never read");
        return;
    }
    const int64_t bothFrom = std::max(*firstA, *firstB);
    const auto afterStep = [&](int64_t t) {
        return std::any_of(steps.begin(), steps.end(),
                           [&](int64_t step) { return t >= step && double(t - step) / 1e9 < loopS + afterStepS; });
    };
    const auto windowOf = [&](int64_t t, int64_t from, double phaseS) {
        if (double(t - from) / 1e9 < startWindowS) return start;
        return phaseS < wrapWindowS ? afterWrap : steady;
    };

    Series pair[3], screenA[3], screenB[3];
    size_t dropped = 0, unreadA = 0, unreadB = 0, kept = 0, leftOut = 0;
    std::vector<int64_t> gaps;
    for (const Sample& s : samples) {
        const int64_t t = monotonic(s);
        if (t < *firstA) continue;  // before anything plays
        if (s.gap > maxPairGapNs) {
            ++dropped;
            continue;
        }
        if (afterStep(t)) {
            ++leftOut;
            continue;
        }
        ++kept;
        gaps.push_back(s.gap);
        const ClockPosition clockA = clockPosition(s.tA, rate, frames), clockB = clockPosition(s.tB, rate, frames);
        if (s.a < 0)
            ++unreadA;
        else
            screenA[windowOf(t, *firstA, clockA.phaseS)].values.push_back(circular(s.a, clockA.frame, frames));
        if (t < *firstB) continue;
        if (s.b < 0)
            ++unreadB;
        else
            screenB[windowOf(t, *firstB, clockB.phaseS)].values.push_back(circular(s.b, clockB.frame, frames));
        if (s.a >= 0 && s.b >= 0 && t >= bothFrom) {
            const int64_t mid = s.tA / 2 + s.tB / 2;
            pair[windowOf(t, bothFrom, clockPosition(mid, rate, frames).phaseS)].values.push_back(
                circular(s.b, s.a, frames));
        }
    }
    std::sort(gaps.begin(), gaps.end());
    const double spanS = double(monotonic(samples.back()) - bothFrom) / 1e9;
    std::printf("Loop %d frames at %" PRId64 "/%" PRId64
                " fps = %.4f s. B showed its first frame %.1f s after A; "
                "both played for %.1f s. Pairs kept %zu, dropped %zu (more than 5 ms apart); spread of a pair p50 "
                "%.2f ms, max %.2f ms. Unreadable: A %zu, B %zu.\n",
                frames, rate.num, rate.den, loopS, double(*firstB - *firstA) / 1e9, spanS, kept, dropped,
                gaps.empty() ? 0.0 : double(gaps[gaps.size() / 2]) / 1e6,
                gaps.empty() ? 0.0 : double(gaps.back()) / 1e6, unreadA, unreadB);
    if (!steps.empty())
        std::printf(
            "The wall clock stepped %zu times (%+.3f s in all) against the monotonic one; the %zu pairs of "
            "the loop after each step (%.1f s) are left out.\n",
            steps.size(), steppedS, leftOut, loopS + afterStepS);
    std::printf(
        "\nIn frames: B - A, and each screen - the clock (positive: ahead of the clock), modulo the loop "
        "across its wrap. Each screen counts from its own first frame, the pairs from B's.\n\n");
    std::printf("| difference | window | n | p50 abs | p95 abs | max abs | median | range | most common |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [what, series] :
         {std::pair{"B - A", pair}, std::pair{"A - clock", screenA}, std::pair{"B - clock", screenB}})
        for (Window window : {steady, afterWrap, start})
            std::printf("%s\n", series[window].row(what, windowNames[window]).c_str());
    std::printf("\n");
    // Past the first seconds, outside the steps and the pairs too far apart.
    const auto settled = [&](const Sample& s, int64_t from) {
        const int64_t t = monotonic(s);
        return double(t - from) / 1e9 >= startWindowS && s.gap <= maxPairGapNs && !afterStep(t);
    };
    reportSeam(
        "A", samples, rate, frames, [&](const Sample& s) { return settled(s, *firstA); },
        [](const Sample& s) { return s.a; }, [](const Sample& s) { return s.tA; });
    reportSeam(
        "B", samples, rate, frames, [&](const Sample& s) { return settled(s, *firstB); },
        [](const Sample& s) { return s.b; }, [](const Sample& s) { return s.tB; });
    std::printf("\n");
}

// --- commands ---

struct Arguments {
    std::map<std::string, std::string> named;
    std::vector<std::string> positional;

    Arguments(int argc, char** argv) {
        for (int i = 2; i < argc; ++i) {
            const std::string word = argv[i];
            if (word.rfind("--", 0) == 0) {
                if (i + 1 >= argc) fail(word + " needs a value");
                named[word.substr(2)] = argv[++i];
            } else {
                positional.push_back(word);
            }
        }
    }
    std::string get(const std::string& name, const std::string& otherwise = {}) const {
        const auto found = named.find(name);
        if (found != named.end()) return found->second;
        if (otherwise.empty()) fail("--" + name + " is required");
        return otherwise;
    }
    int number(const std::string& name, const std::string& otherwise = {}) const {
        return std::stoi(get(name, otherwise));
    }
};

int makeClip(const Arguments& args) {
    const Size size = parseSize(args.get("size", "640x360"));
    const int frames = args.number("frames");
    if (frames < 1 || frames >= (1 << bitCount)) fail("frames must be 1 to 1023");
    const int first = args.number("first", "0"), count = args.number("count", std::to_string(frames));
    for (int i = first; i < first + count; ++i) {
        const std::string frame = makeFrame(size, i % frames);
        if (std::fwrite(frame.data(), 1, frame.size(), stdout) != frame.size()) return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int verifyClip(const Arguments& args) {
    const Size size = parseSize(args.get("size", "640x360"));
    const int frames = args.number("frames");
    std::vector<unsigned char> frame(size_t(size.width) * size.height * 4);
    int index = 0, wrong = 0;
    while (std::fread(frame.data(), 1, frame.size(), stdin) == frame.size()) {
        const auto number = readNumber(frame.data(), size.width * 4, 0, size);
        if (number != index) {
            if (wrong++ < 5)
                std::fprintf(stderr, "frame %d reads as %s\n", index,
                             number ? std::to_string(*number).c_str() : "nothing");
        }
        ++index;
    }
    std::printf("%d frames decoded, %d read wrong\n", index, wrong);
    return index == frames && wrong == 0 ? 0 : 1;
}

// Big-endian reads of an MP4 file's boxes.
uint64_t bigEndian(const std::string& bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | uint8_t(bytes.at(at + size_t(i)));
    return value;
}

// The body of the box at `path` (e.g. moov/trak/mdia/mdhd) in `bytes`
// [from, to): its offset and size.
std::optional<std::pair<size_t, size_t>> findBox(const std::string& bytes, size_t from, size_t to,
                                                 std::vector<std::string> path) {
    while (from + 8 <= to) {
        uint64_t size = bigEndian(bytes, from, 4);
        size_t header = 8;
        if (size == 1) {
            size = bigEndian(bytes, from + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = to - from;
        }
        if (size < header || from + size > to) return std::nullopt;
        if (bytes.compare(from + 4, 4, path.front()) == 0) {
            if (path.size() == 1) return std::pair{from + header, size_t(size) - header};
            path.erase(path.begin());
            return findBox(bytes, from + header, from + size, path);
        }
        from += size;
    }
    return std::nullopt;
}

// Timescale and duration of a movie or media header (mvhd or mdhd).
std::optional<std::pair<uint64_t, uint64_t>> headerDuration(const std::string& bytes,
                                                            const std::vector<std::string>& path) {
    const auto box = findBox(bytes, 0, bytes.size(), path);
    if (!box || box->second < 20) return std::nullopt;
    const size_t body = box->first;
    if (bytes[body] == 1 && box->second >= 32)
        return std::pair{bigEndian(bytes, body + 20, 4), bigEndian(bytes, body + 24, 8)};
    return std::pair{bigEndian(bytes, body + 12, 4), bigEndian(bytes, body + 16, 4)};
}

int mp4Duration(const Arguments& args) {
    if (args.positional.empty()) fail("mp4-duration FILE");
    std::ifstream in(args.positional[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::vector<std::string> movie{"moov", "mvhd"}, track{"moov", "trak", "mdia", "mdhd"};
    for (const auto* path : {&movie, &track}) {
        const auto header = headerDuration(bytes, *path);
        if (!header || header->first == 0) fail("no " + path->back());
        std::printf("%s %.6f s (%" PRIu64 "/%" PRIu64 ")\n", path->back().c_str(),
                    double(header->second) / double(header->first), header->second, header->first);
    }
    return 0;
}

int decodeScreen(const Arguments& args) {
    Screen screen(args.get("display"));
    const double wait = std::stod(args.get("wait", "0"));
    const int expect = args.number("expect", "-1");
    const int64_t deadline = nowNs() + int64_t(wait * 1e9);
    std::optional<int> number;
    do {
        number = screen.read();
        if (number && (expect < 0 || *number == expect)) break;
        usleep(50'000);
    } while (nowNs() < deadline);
    if (args.named.count("snapshot")) screen.writeSnapshot(args.get("snapshot"));
    std::printf("%s\n", number ? std::to_string(*number).c_str() : "unreadable");
    return number && (expect < 0 || *number == expect) ? 0 : 1;
}

int measure(const Arguments& args) {
    const Rate rate = parseRate(args.get("rate"));
    const int frames = args.number("frames");
    const double seconds = std::stod(args.get("seconds"));
    const double timeout = std::stod(args.get("timeout", std::to_string(seconds + 180)));
    const std::string samplesPath = args.get("samples");
    const std::string snapshots = args.get("snapshots", "-");
    Screen screens[2] = {Screen(args.get("a")), Screen(args.get("b"))};
    std::FILE* out = std::fopen(samplesPath.c_str(), "w");
    if (!out) fail("cannot write " + samplesPath);
    std::fprintf(out,
                 "# tA_ns tB_ns (CLOCK_REALTIME) spread_ns a b (-1 unreadable) monotonic_ns "
                 "realtime-monotonic_ns_before realtime-monotonic_ns_after\n");

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(3000, 7000);  // µs; not locked to the frame rate
    const int64_t began = monotonicNs();
    std::optional<int64_t> bothFrom;
    bool snapped[2] = {false, false};
    std::vector<Sample> samples;
    for (uint64_t n = 0;; ++n) {
        // Alternate the order so neither screen is always read first.
        const int first = int(n % 2), second = 1 - first;
        int64_t t[3];
        std::optional<int> read[2];
        const int64_t startMonotonic = monotonicNs();
        t[0] = nowNs();
        read[first] = screens[first].read();
        t[1] = nowNs();
        read[second] = screens[second].read();
        t[2] = nowNs();
        const int64_t monotonic = monotonicNs();
        Sample s;
        const int64_t firstAt = t[0] / 2 + t[1] / 2, secondAt = t[1] / 2 + t[2] / 2;
        s.tA = first == 0 ? firstAt : secondAt;
        s.tB = first == 0 ? secondAt : firstAt;
        s.gap = monotonic - startMonotonic;
        s.a = read[0].value_or(-1);
        s.b = read[1].value_or(-1);
        s.monotonic = startMonotonic;
        s.offsetBefore = t[0] - startMonotonic;
        s.offsetAfter = t[2] - monotonic;
        std::fprintf(out, "%" PRId64 " %" PRId64 " %" PRId64 " %d %d %" PRId64 " %" PRId64 " %" PRId64 "\n", s.tA, s.tB,
                     s.gap, s.a, s.b, s.monotonic, s.offsetBefore, s.offsetAfter);
        samples.push_back(s);
        for (int i = 0; i < 2; ++i)
            if (read[i] && !snapped[i] && snapshots != "-") {
                snapped[i] = true;
                screens[i].writeSnapshot(snapshots + (i ? "/screen-b.ppm" : "/screen-a.ppm"));
            }
        if (!bothFrom && read[0] && read[1]) {
            bothFrom = monotonic;
            std::fprintf(stderr, "wallprobe: both screens readable after %.1f s; measuring for %.0f s\n",
                         double(monotonic - began) / 1e9, seconds);
        }
        if (bothFrom && double(monotonic - *bothFrom) / 1e9 >= seconds) break;
        if (double(monotonic - began) / 1e9 >= timeout) {
            std::fprintf(stderr, "wallprobe: timed out before %s\n",
                         bothFrom ? "the end" : "both screens were readable");
            break;
        }
        usleep(useconds_t(pause(random)));
    }
    std::fclose(out);
    report(samples, rate, frames, args.get("title", "wall"));
    return bothFrom ? 0 : 1;
}

int reportCommand(const Arguments& args) {
    report(readSamples(args.get("samples")), parseRate(args.get("rate")), args.number("frames"),
           args.get("title", "wall"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("command: clip, verify-clip, mp4-duration, decode, measure or report");
    const std::string command = argv[1];
    const Arguments args(argc, argv);
    if (command == "clip") return makeClip(args);
    if (command == "verify-clip") return verifyClip(args);
    if (command == "mp4-duration") return mp4Duration(args);
    if (command == "decode") return decodeScreen(args);
    if (command == "measure") return measure(args);
    if (command == "report") return reportCommand(args);
    fail("unknown command " + command);
}
