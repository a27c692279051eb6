/*
 * Delivers notifications to observers in this process and, once connected, exchanges them with
 * other processes as signals on the D-Bus session bus. A post reaches local observers first and is
 * then emitted as a property list. Incoming signals are parsed and queued on a thread of their
 * own, and a source on the main context delivers them in slices. Bus holds the state these threads
 * share, while Link owns the thread and the subscriptions and ends them when its last reference
 * goes.
 */
#include "Orbis/Apps/DistributedNotificationCenter.hpp"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <thread>

#include "BedrockValue/TextFormats.hpp"

namespace orbis::apps {

namespace {

constexpr const char* busService = "org.freedesktop.DBus";
constexpr const char* busServicePath = "/org/freedesktop/DBus";
// The main loop delivers for at most this long before it serves others again.
constexpr auto deliveryBudget = std::chrono::milliseconds(4);

std::optional<std::string> sessionBusAddress() {
    // A variable that is set but empty counts as unset.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    // The user's bus of a systemd session; never a bus started on demand.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        std::error_code error;
        // The overload with an error code answers false for a missing or unreadable path instead
        // of throwing.
        if (std::filesystem::is_socket(socket, error)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

struct Pending {
    DistributedNotification notification;
    bool fromKnownSender = false;
};

}  // namespace

// Shared by the bus thread (which reads and checks signals), the main thread
// (which delivers them) and the GLib callbacks, each holding a reference.
struct DistributedNotificationCenter::Bus {
    DistributedNotificationCenter* center = nullptr;
    GDBusConnection* connection = nullptr;
    // This and knownSenders are filled before the bus thread starts and only read afterwards, so
    // they need no lock.
    std::string uniqueName;
    std::vector<std::string> knownSenders;

    std::mutex mutex;
    std::map<std::string, std::string> owners;  // known name -> its owner's unique name
    std::deque<Pending> pending;
    // Counts the queued items whose fromKnownSender is false; it changes together with the queue,
    // under the mutex.
    std::size_t pendingFromOthers = 0;
    bool deliveryScheduled = false;
    bool closed = false;
    // On the main context, made there at connection; made ready by the bus
    // thread when something waits.
    GSource* delivery = nullptr;

    ~Bus() {
        if (connection) g_object_unref(connection);
    }

    // Called on the bus thread for each "Posted" signal.
    void received(const std::string& sender, const std::string& name, const std::string& userInfo) {
        if (sender == uniqueName) return;  // our own posts were delivered here already
        if (name.empty() || userInfo.size() > maximumUserInfoBytes) return;
        bedrock::Dictionary info;
        try {
            bedrock::Value value = bedrock::plist::parse(std::string_view(userInfo));
            // A property list that is not a dictionary still gets delivered, with empty user info.
            if (auto* dictionary = value.asDictionary()) info = std::move(*dictionary);
        } catch (const std::exception&) {
            return;  // not a property list
        }
        std::lock_guard lock(mutex);
        // Link sets closed under this same mutex before it destroys the delivery source, so past
        // this check the source exists for as long as the lock is held.
        if (closed) return;
        Pending item{{name, sender, std::move(info)}, false};
        // A known sender's unique name is replaced by its known name; a stranger keeps its unique
        // name. If one connection owns several known names, the first in knownSenders wins.
        for (const auto& known : knownSenders) {
            const auto owner = owners.find(known);
            if (owner != owners.end() && owner->second == sender) {
                item.notification.sender = known;
                item.fromKnownSender = true;
                break;
            }
        }
        if (!item.fromKnownSender) {
            // Only strangers are limited, so a flood from them cannot crowd out known senders.
            // Their surplus is dropped, not delayed.
            if (pendingFromOthers >= maximumPendingFromOthers) return;
            ++pendingFromOthers;
        }
        pending.push_back(std::move(item));
        // One wake-up is enough for the whole queue: deliver() clears the flag under this mutex
        // only when it finds the queue empty or the bus closed, so an item added in between is not
        // left waiting.
        if (deliveryScheduled) return;
        deliveryScheduled = true;
        // A ready time of 0 is already past, which wakes the main context and makes the source due
        // at once.
        g_source_set_ready_time(delivery, 0);
    }

    // Main thread: delivers what waits, for a bounded time per turn.
    static gboolean deliver(gpointer data) {
        Bus& bus = **static_cast<std::shared_ptr<Bus>*>(data);
        const auto started = std::chrono::steady_clock::now();
        while (true) {
            Pending item;
            {
                std::lock_guard lock(bus.mutex);
                if (bus.closed || bus.pending.empty()) {
                    bus.deliveryScheduled = false;
                    // A ready time of -1 puts the source to sleep without removing it; the next
                    // item received wakes it again.
                    g_source_set_ready_time(bus.delivery, -1);
                    return G_SOURCE_CONTINUE;
                }
                item = std::move(bus.pending.front());
                bus.pending.pop_front();
                if (!item.fromKnownSender) --bus.pendingFromOthers;
            }
            // Runs unlocked, so that the bus thread can go on queueing and an observer may post or
            // disconnect.
            bus.center->deliverFromBus(std::move(item.notification));
            // Checked after a delivery, so each turn with something waiting makes progress even if
            // one observer uses up the budget. The ready time stays at 0, and the source comes up
            // again on the next turn.
            if (std::chrono::steady_clock::now() - started >= deliveryBudget) return G_SOURCE_CONTINUE;
        }
    }

    // Bus thread: the owner of a known name changed (empty: it has none).
    void ownerChanged(const std::string& name, const std::string& owner) {
        // Applies to signals received from now on; items already queued keep the sender they were
        // given.
        std::lock_guard lock(mutex);
        if (owner.empty())
            owners.erase(name);
        else
            owners[name] = owner;
    }
};

namespace {

using BusRef = std::shared_ptr<DistributedNotificationCenter::Bus>;

// GLib carries plain pointers, so each registration gets a heap-allocated reference of its own,
// which releaseBus() deletes as the destroy notification.
gpointer holdBus(const BusRef& bus) {
    return new BusRef(bus);
}
void releaseBus(gpointer data) {
    delete static_cast<BusRef*>(data);
}

void onPosted(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* parameters,
              gpointer data) {
    // The type is checked first because g_variant_get() requires a value that matches its format.
    // The "&s" strings are borrowed from the parameters and become copies in the call to
    // received().
    if (!sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) return;
    const gchar* name = nullptr;
    const gchar* userInfo = nullptr;
    g_variant_get(parameters, "(&s&s)", &name, &userInfo);
    (*static_cast<BusRef*>(data))->received(sender, name, userInfo);
}

void onOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const gchar* name = nullptr;
    const gchar* previous = nullptr;
    const gchar* owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &previous, &owner);
    (*static_cast<BusRef*>(data))->ownerChanged(name, owner);
}

// The answer to the owner question asked at connection; it comes on the bus
// thread in order with the owner-changed signals that follow it.
struct OwnerQuestion {
    // Keeps the Bus alive until the answer arrives, even if the link has ended by then.
    BusRef bus;
    std::string name;
};

void onOwnerAnswer(GObject* connection, GAsyncResult* result, gpointer data) {
    std::unique_ptr<OwnerQuestion> question(static_cast<OwnerQuestion*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
    if (!reply) return;  // no owner yet
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    question->bus->ownerChanged(question->name, owner ? owner : "");
    // Released last, because the owner string points into the reply.
    g_variant_unref(reply);
}

}  // namespace

// The bus thread, its context and the subscriptions; ends them in order.
struct DistributedNotificationCenter::Link {
    BusRef bus = std::make_shared<Bus>();
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;
    std::vector<guint> subscriptions;

    // The order matters: closing stops new deliveries, then the main-context source and the
    // subscriptions go, then the connection, and the thread is joined before its loop and context
    // are released.
    ~Link() {
        {
            std::lock_guard lock(bus->mutex);
            bus->closed = true;
        }
        // Null when connecting failed; the connection and the thread are then missing too, and
        // just the loop and context remain to release.
        if (bus->delivery) {
            g_source_destroy(bus->delivery);
            g_source_unref(bus->delivery);
        }
        if (bus->connection) {
            for (guint subscription : subscriptions)
                g_dbus_connection_signal_unsubscribe(bus->connection, subscription);
            g_dbus_connection_close_sync(bus->connection, nullptr, nullptr);
        }
        if (thread.joinable()) {
            // After the callbacks and releases the unsubscribing queued there.
            GSource* quit = g_idle_source_new();
            g_source_set_priority(quit, G_PRIORITY_LOW);
            g_source_set_callback(
                quit,
                [](gpointer loop) {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop, nullptr);
            g_source_attach(quit, context);
            g_source_unref(quit);
            thread.join();
        }
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

DistributedNotificationCenter& DistributedNotificationCenter::shared() {
    static auto* center = new DistributedNotificationCenter();
    return *center;
}

DistributedNotificationCenter::ObserverToken DistributedNotificationCenter::addObserver(std::string name,
                                                                                        Observer observer) {
    return center_.addObserver(
        std::move(name), nullptr, std::nullopt, [observer = std::move(observer)](const Notification& notification) {
            // The sender travels as the notification's object with its type erased. The cast
            // relies on post() and deliverFromBus() both storing an optional string there.
            auto sender = std::static_pointer_cast<std::optional<std::string>>(notification.object);
            observer(
                DistributedNotification{notification.name, sender ? *sender : std::nullopt, notification.userInfo});
        });
}

void DistributedNotificationCenter::post(const DistributedNotification& notification) {
    // Comes before anything about the bus, so local observers are served without a connection as
    // well.
    center_.post(notification.name, std::make_shared<std::optional<std::string>>(notification.sender),
                 notification.userInfo);
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(busMutex_);
        // The copy keeps the link and its connection alive through the emission, even if another
        // thread disconnects meanwhile.
        link = link_;
    }
    if (!link) return;
    std::string userInfo;
    try {
        const bedrock::Data data = bedrock::plist::serialize(bedrock::Value(notification.userInfo));
        userInfo.assign(data.begin(), data.end());
    } catch (const std::exception&) {
        return;  // not writable as a property list: stays in this process
    }
    // Values of D-Bus type "s" must be UTF-8, so a name that is not stays local, as does user info
    // above the size that received() would accept.
    if (userInfo.size() > maximumUserInfoBytes || !g_utf8_validate(notification.name.c_str(), -1, nullptr)) return;
    g_dbus_connection_emit_signal(link->bus->connection, nullptr, busPath, busInterface, busSignal,
                                  g_variant_new("(ss)", notification.name.c_str(), userInfo.c_str()), nullptr);
}

// Posts to the local observers only; going through post() would send the signal out to the bus
// again.
void DistributedNotificationCenter::deliverFromBus(DistributedNotification notification) {
    center_.post(notification.name, std::make_shared<std::optional<std::string>>(std::move(notification.sender)),
                 notification.userInfo);
}

bool DistributedNotificationCenter::connectToSessionBus(const std::string& identifier,
                                                        std::vector<std::string> knownSenders) {
    // An earlier connection ends first, so it is gone even when the new attempt fails.
    disconnect();
    const auto address = sessionBusAddress();
    if (!address) return false;
    auto link = std::make_shared<Link>();
    Bus& bus = *link->bus;
    bus.center = this;
    GError* error = nullptr;
    bus.connection =
        g_dbus_connection_new_for_address_sync(address->c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (!bus.connection) {
        g_clear_error(&error);
        return false;
    }
    // Losing the bus must not end the process.
    g_dbus_connection_set_exit_on_close(bus.connection, FALSE);
    if (const gchar* unique = g_dbus_connection_get_unique_name(bus.connection)) bus.uniqueName = unique;
    // Only well-known names can be followed here. A unique name such as ":1.42" belongs to a
    // single connection, so it is left out, as are malformed names.
    for (auto& known : knownSenders)
        if (g_dbus_is_name(known.c_str()) && !g_dbus_is_unique_name(known.c_str()))
            bus.knownSenders.push_back(std::move(known));

    static GSourceFuncs deliveryFuncs = {
        nullptr, nullptr, [](GSource*, GSourceFunc callback, gpointer data) { return callback(data); },
        nullptr, nullptr, nullptr};
    // The source has no prepare or check function, so its ready time alone decides when it is
    // dispatched.
    bus.delivery = g_source_new(&deliveryFuncs, sizeof(GSource));
    g_source_set_name(bus.delivery, "orbis.distributed-notifications");
    g_source_set_callback(bus.delivery, &Bus::deliver, holdBus(link->bus), releaseBus);
    g_source_attach(bus.delivery, g_main_context_default());

    // Subscribed from the bus thread's context, so that the callbacks run
    // there; the thread starts once the context is no longer ours.
    g_main_context_push_thread_default(link->context);
    // Subscribing before asking leaves no gap: an owner that changes after the answer is reported
    // by a signal. The name as first-argument filter limits each subscription to that one name.
    for (const auto& known : bus.knownSenders) {
        link->subscriptions.push_back(g_dbus_connection_signal_subscribe(
            bus.connection, busService, busService, "NameOwnerChanged", busServicePath, known.c_str(),
            G_DBUS_SIGNAL_FLAGS_NONE, onOwnerChanged, holdBus(link->bus), releaseBus));
        g_dbus_connection_call(bus.connection, busService, busServicePath, busService, "GetNameOwner",
                               g_variant_new("(s)", known.c_str()), G_VARIANT_TYPE("(s)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, onOwnerAnswer,
                               new OwnerQuestion{link->bus, known});
    }
    // Takes the signal from any sender on this path; who sent it is sorted out in received().
    link->subscriptions.push_back(g_dbus_connection_signal_subscribe(bus.connection, nullptr, busInterface, busSignal,
                                                                     busPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                     onPosted, holdBus(link->bus), releaseBus));
    g_main_context_pop_thread_default(link->context);
    link->thread = std::thread([context = link->context, loop = link->loop] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });

    // This application's identifier as its bus name, so that others can tell
    // its posts apart. Answered after the subscriptions above are in place.
    if (g_dbus_is_name(identifier.c_str()) && !g_dbus_is_unique_name(identifier.c_str())) {
        GVariant* reply =
            g_dbus_connection_call_sync(bus.connection, busService, busServicePath, busService, "RequestName",
                                        g_variant_new("(su)", identifier.c_str(), 4u /* do not queue */),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
        // The outcome does not affect the return value: without the name the connection still
        // works, and receivers see this process under its unique name.
        if (reply) {
            g_variant_unref(reply);
        } else {
            g_clear_error(&error);
        }
    }
    std::lock_guard lock(busMutex_);
    // Published last, so a post() from another thread uses the bus only once the setup, including
    // the name request, is over.
    link_ = std::move(link);
    return true;
}

void DistributedNotificationCenter::disconnect() {
    // Declared outside the locked block, so that ~Link, which waits for the bus thread, runs
    // without busMutex_. If a post() still holds a copy, the teardown happens when that copy goes.
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(busMutex_);
        link = std::move(link_);
        link_.reset();
    }
}

bool DistributedNotificationCenter::isConnected() const {
    std::lock_guard lock(busMutex_);
    return link_ != nullptr;
}

}  // namespace orbis::apps
