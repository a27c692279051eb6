#pragma once
// A connection of its own to the system bus, its address read anew at every
// call (tests move the bus); null when there is none. The caller closes and
// unreferences it.

typedef struct _GDBusConnection GDBusConnection;

namespace orbis {

GDBusConnection* openPrivateSystemBus();

}  // namespace orbis
