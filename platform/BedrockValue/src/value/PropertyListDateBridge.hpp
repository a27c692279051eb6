#pragma once
// Dates through the binary format. libplist's own date accessors carry only
// whole seconds plus an unsigned microsecond part (the sign of dates just
// before the reference date is lost) and a 32-bit second count, so dates go
// through the binary format's 8-byte real instead: full double precision in
// binary documents; the XML writer keeps whole seconds.

#include <plist/plist.h>

namespace bedrock::plist::detail {

// The seconds since 2001 of a date node.
double dateValue(plist_t node);
// A new date node holding exactly `seconds` (finite); the caller frees it.
plist_t makeDate(double seconds);

}  // namespace bedrock::plist::detail
