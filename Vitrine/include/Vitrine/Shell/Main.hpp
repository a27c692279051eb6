#pragma once
// The program: `vitrine [URL]`, or `vitrine --version` (version and build). One instance runs per data root; a second
// one given a URL hands it to the running instance (over a socket in the data root, same user only) and ends, otherwise
// it says that one runs and ends with status 1. The running instance starts the shell, plays, and ends with status 0 on
// SIGTERM or SIGINT through the background path.

namespace vitrine {

int runApplication(int argc, char** argv);

// How the program ends, whatever ends it (a tap, leaving single-app mode,
// SIGTERM): waits at most 3 s for a log export that runs (one still running
// then is cut short, and the next start notes it for the menu), stores the
// user defaults, flushes the log within its bound and ends with `status`.
[[noreturn]] void endProcess(int status);

}  // namespace vitrine
