#pragma once
// What the X server named by DISPLAY says about a process's top-level
// windows: those that are mapped, with their place and title. Windows are
// counted as the process's by their _NET_WM_PID.
#include <sys/types.h>
#include <string>
#include <vector>

namespace vitrine::testing {

struct TopLevelWindow {
    int x = 0, y = 0;
    int width = 0, height = 0;
    std::string title;
};

std::vector<TopLevelWindow> mappedTopLevelWindows(pid_t pid);

// "640x480+0+0 'title', ..." for failure messages.
std::string describe(const std::vector<TopLevelWindow>& windows);

}  // namespace vitrine::testing
