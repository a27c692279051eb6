#pragma once
// The program: `vitrine [URL]`, or `vitrine --version` (version and build). One instance runs per data root; a second
// one given a URL hands it to the running instance (over a socket in the data root, same user only) and ends, otherwise
// it says that one runs and ends with status 1. The running instance starts the shell, plays, and ends with status 0 on
// SIGTERM or SIGINT through the background path.

namespace vitrine {

int runApplication(int argc, char** argv);

}  // namespace vitrine
