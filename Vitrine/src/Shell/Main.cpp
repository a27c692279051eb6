#include "Vitrine/Shell/Main.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Chronicle/Logger.hpp"
#include "FolianKit/FolianOpenURL.hpp"
#include "Orbis/Apps/DistributedNotificationCenter.hpp"
#include "Orbis/Apps/OpenURLRouter.hpp"
#include "Orbis/Bundle.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UI/DisplayBackend.hpp"
#include "Orbis/URL.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Service/AutoLinkprobeHandler.hpp"
#include "Vitrine/Service/StatusMenuService.hpp"
#if VITRINE_DEVELOPMENT_BUILD
#include "Vitrine/ViewControllers/DebugSettingsViewController.hpp"
#endif
#include "Vitrine/Shell/ApplicationShell.hpp"
#include "Vitrine/Shell/DemoContent.hpp"
#include "Vitrine/Shell/ManagedContent.hpp"
#include "Vitrine/Shell/Services.hpp"
#include "Vitrine/Utilities/LogExport.hpp"
#include "Vitrine/ViewControllers/StatusViewController.hpp"

namespace vitrine {

namespace fs = std::filesystem;

#if VITRINE_DEVELOPMENT_BUILD
namespace {
// The debug screen's view of the automated check: its listener hears every step.
class AutomatedCheckAdapter final : public AutomatedCheckControl, public AutoLinkprobeDelegate {
public:
    explicit AutomatedCheckAdapter(std::shared_ptr<AutoLinkprobeHandler> handler) : handler_(std::move(handler)) {}
    void setStatusListener(std::function<void()> listener) override { listener_ = std::move(listener); }
    void performLinkprobeRequest(bool manual) override { handler_->performLinkprobeRequest(manual); }
    void automatedCheckStatusDidChange() override {
        if (listener_) listener_();
    }

private:
    std::shared_ptr<AutoLinkprobeHandler> handler_;
    std::function<void()> listener_;
};
}  // namespace
#endif

namespace {

constexpr std::size_t maximumURLLength = 4096;

void usage(std::FILE* out) {
    std::fputs(
        "usage: vitrine [URL]\n"
        "       vitrine --version\n"
        "       vitrine --print-data-root\n"
        "Runs the kiosk on the data root $VITRINE_HOME (else $XDG_DATA_HOME/vitrine,\n"
        "else ~/.local/share/vitrine); --print-data-root prints which folder that is.\n"
        "With a URL while an instance runs on that data root, hands the URL to it.\n",
        out);
}

std::optional<sockaddr_un> socketAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Hands the URL to the running instance; answers whether it took it.
bool deliverToRunningInstance(const fs::path& socketPath, const std::string& url) {
    auto address = socketAddress(socketPath);
    if (!address) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool handled = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&*address), sizeof *address) == 0) {
        const std::string message = url + "\n";
        if (write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size())) {
            char answer = 0;
            handled = read(fd, &answer, 1) == 1 && answer == '1';
        }
    }
    close(fd);
    return handled;
}

// One URL a line from another instance of the same user.
gboolean acceptURL(gint listener, GIOCondition, gpointer) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return G_SOURCE_CONTINUE;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
        logger().error("Refusing a URL from another user");
        close(fd);
        return G_SOURCE_CONTINUE;
    }
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string text;
    char buffer[512];
    while (text.size() <= maximumURLLength && text.find('\n') == std::string::npos) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    bool handled = false;
    const auto end = text.find('\n');
    if (end != std::string::npos && end <= maximumURLLength) {
        if (auto url = orbis::URL::parse(text.substr(0, end))) {
            handled = orbis::apps::OpenURLRouter::shared().open(*url, {});
        }
    }
    const char answer = handled ? '1' : '0';
    (void)!write(fd, &answer, 1);
    close(fd);
    return G_SOURCE_CONTINUE;
}

int listenForURLs(const fs::path& path) {
    auto address = socketAddress(path);
    if (!address) return -1;
    std::error_code ignored;
    fs::remove(path, ignored);  // a stale socket; the lock says no instance uses it
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    chmod(path.c_str(), 0600);
    g_unix_fd_add(fd, G_IO_IN, acceptURL, nullptr);
    return fd;
}

struct Running {
    std::shared_ptr<orbis::ui::DisplayBackend> display;
    std::shared_ptr<AppDelegate> delegate;
    std::unique_ptr<ApplicationShell> shell;
    fs::path socketPath;
};

Running* running = nullptr;

// With the log's flush at exit (at most 5 s), inside the unit's stop timeout (10 s).
constexpr std::chrono::milliseconds exportWaitAtExit{3000};

gboolean onTerminationSignal(gpointer) {
    logger().info("Termination requested");
    if (running) {
        running->shell->willResignActive();
        running->shell->didEnterBackground();
    }
    return G_SOURCE_CONTINUE;
}

// " (VARIABLE is "sink")" for a sink the environment names, else empty.
std::string namedSink(const char* variable) {
    const char* sink = std::getenv(variable);
    return sink && *sink ? std::string(" (") + variable + " is \"" + sink + "\")" : std::string();
}

}  // namespace

[[noreturn]] void endProcess(int status) {
    // A log export staff started ends first, within its bound; one that does
    // not is noted, and the next menu says it was cut short.
    if (!StatusMenuService::waitForLogExport(exportWaitAtExit))
        logger().error("The log export was cut short by the program's end.");
    orbis::UserDefaults::standard().synchronize();
    if (running) {
        std::error_code ignored;
        fs::remove(running->socketPath, ignored);
    }
    // Within its bound, well inside the service's stop timeout; what is not
    // stored by then goes to the journal.
    chronicle::Logger::flushBeforeExit();
    std::fflush(nullptr);
    // The media pipelines and their threads are left to the system.
    std::_Exit(status);
}

int runApplication(int argc, char** argv) {
    std::optional<orbis::URL> launchURL;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "-h" || argument == "--help") {
            usage(stdout);
            return 0;
        }
        if (argument == "--version") {
            const orbis::Bundle bundle = orbis::Bundle::main();
            std::printf("vitrine %s (build %s)\n", bundle.shortVersion().value_or("unknown").c_str(),
                        bundle.buildVersion().value_or("unknown").c_str());
            return 0;
        }
        if (argument == "--print-data-root") {
            std::printf("%s\n", orbis::paths::dataRoot().c_str());
            return 0;
        }
        if (argument.starts_with("-")) {
            std::fprintf(stderr, "vitrine: unknown option %s\n", argument.c_str());
            usage(stderr);
            return 2;
        }
        auto url = orbis::URL::parse(argument);
        if (launchURL || !url || !url->scheme() || argument.size() > maximumURLLength) {
            usage(stderr);
            return 2;
        }
        launchURL = url;
    }

    const fs::path root = orbis::paths::dataRoot();
    const fs::path socketPath = root / "vitrine.socket";
    const int lock = open((root / "vitrine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        std::fprintf(stderr, "vitrine: cannot open the lock file in %s: %s\n", root.c_str(), std::strerror(errno));
        return 1;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (launchURL) {
            const bool handled = deliverToRunningInstance(socketPath, launchURL->absoluteString());
            std::printf("vitrine: the running instance %s the URL\n", handled ? "accepted" : "refused");
            return handled ? 0 : 1;
        }
        std::fprintf(stderr, "vitrine: an instance already runs on the data root %s\n", root.c_str());
        return 1;
    }

    // The only instance on this data root: what a killed export left goes.
    LogExport::removeAbandoned();
    LogExport::settleOutbox();

    static Running state;
    running = &state;
    state.socketPath = socketPath;
    // With a display the window shows the video and the views above it;
    // without one the model stays headless and the toolkit is not loaded.
    // Before any player is made.
    std::string displayError;
    state.display = orbis::ui::loadDisplayBackend("lumen-display", &displayError);
    if (state.display) {
        logger().info("Showing the application in a full-screen window");
    } else if (!displayError.empty()) {
        logger().error("Unable to show the application on the display", bedrock::Dictionary{{"reason", displayError}});
    }
    // A kiosk that shows nothing must not look as if it played.
    if (auto problem = orbis::media::Player::checkVideoOutput()) {
        logger().error(*problem, "Unable to make the video output.",
                       bedrock::Dictionary{{"videoOutput", orbis::media::Player::videoSinkDescription()}});
        // Where the output came from: a sink named in the environment, a display that did not open.
        std::string cause = namedSink("VITRINE_VIDEO_SINK");
        if (cause.empty() && !displayError.empty()) cause = " (" + displayError + ")";
        std::fprintf(stderr, "vitrine: unable to make the video output: %s%s\n", problem->what(), cause.c_str());
        chronicle::Logger::flush();
        return 1;
    }
    // Without its own sound output the kiosk still shows; the players play
    // the sound on the default output.
    if (auto problem = orbis::media::Player::checkAudioOutput()) {
        logger().error(*problem, "Unable to make the audio output; the sound plays on the default one.",
                       bedrock::Dictionary{{"audioOutput", orbis::media::Player::audioSinkDescription()}});
        std::fprintf(stderr, "vitrine: unable to make the audio output, playing on the default one: %s%s\n",
                     problem->what(), namedSink("VITRINE_AUDIO_SINK").c_str());
    }
    state.delegate = std::make_shared<AppDelegate>();
    AppDelegate::install(state.delegate);
    state.shell = std::make_unique<ApplicationShell>(*state.delegate);

    ProcessControl::shared().setSuspendHandler([] {
        // Suspending sends the application to the background, which ends it.
        orbis::DispatchQueue::main().async([] {
            running->shell->willResignActive();
            running->shell->didEnterBackground();
        });
    });
    ProcessControl::shared().setExitHandler([](int status) { endProcess(status); });
    StatusViewController::install();
    LinkprobeScheduling::setShared(AutoLinkprobeHandler::shared());
#if VITRINE_DEVELOPMENT_BUILD
    auto automatedCheck = std::make_shared<AutomatedCheckAdapter>(AutoLinkprobeHandler::shared());
    AutoLinkprobeHandler::shared()->setDelegate(automatedCheck);  // held weakly: the debug screen's registry keeps it
    DebugSettingsViewController::setAutomatedCheck(automatedCheck);
#endif
    orbis::apps::OpenURLRouter::shared().setApplicationHandler(
        [](const orbis::URL& url, const orbis::apps::OpenURLOptions&) {
            const bool handled = ApplicationShell::openURL(url);
            logger().info(handled ? "Accepted the settings URL" : "Refused a URL",
                          bedrock::Dictionary{{"url", url.absoluteString()}});
            return handled;
        });

    // A provisioned data root plays its catalog; any other the embedded demo.
    if (hasProvisionedContent()) {
        ContentManager::setSharedHost(std::make_shared<ApplicationContentHost>(state.delegate));
        ContentManaging::setShared(std::make_shared<ManagedContent>());
    } else {
        try {
            const fs::path clip = ensureDemoClip(orbis::paths::applicationSupport() / "ScreensaverContent");
            ContentManaging::setShared(std::make_shared<DemoContentManager>(clip));
            logger().info("No provisioned content on this data root: playing the embedded demo.");
        } catch (const std::exception& error) {
            logger().error(error, "Unable to make the demo clip.");
        }
    }

    // The catalog app's notifications come over the session bus where there
    // is one; only its bus name makes it their sender.
    const std::string identifier = orbis::Bundle::main().bundleIdentifier().value_or("com.kelda.vzr.vitrine");
    if (orbis::apps::DistributedNotificationCenter::shared().connectToSessionBus(
            identifier, {foliankit::Folian::OpenURL::kCatalogAppIdentifier})) {
        logger().info("Distributed notifications on the session bus", bedrock::Dictionary{{"busName", identifier}});
    }

    if (listenForURLs(socketPath) < 0) logger().error("Unable to listen for URLs from other instances");
    g_unix_signal_add(SIGTERM, onTerminationSignal, nullptr);
    g_unix_signal_add(SIGINT, onTerminationSignal, nullptr);

    state.shell->didFinishLaunching();
    if (launchURL) orbis::apps::OpenURLRouter::shared().open(*launchURL, {});
    state.shell->didBecomeActive();
    orbis::RunLoop::main().run();
    endProcess(0);
}

}  // namespace vitrine
