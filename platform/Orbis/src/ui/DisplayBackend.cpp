/*
 * Holds the one installed display back-end and loads back-ends from shared modules.
 * loadDisplayBackend searches beside the program, then beside the library that holds this code,
 * and lets the module's entry function supply the back-end. It does not install the result; that
 * takes a call to installDisplayBackend. With none installed, displayNeedsUpdate does nothing.
 */
#include "Orbis/UI/DisplayBackend.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace orbis::ui {

namespace {
// Main thread only, like the rest of the model.
std::shared_ptr<DisplayBackend>& installed() {
    static std::shared_ptr<DisplayBackend> backend;
    return backend;
}

bool environmentHasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x && *x) || (wayland && *wayland);
}
}  // namespace

void installDisplayBackend(std::shared_ptr<DisplayBackend> backend) {
    installed() = std::move(backend);
}

std::shared_ptr<DisplayBackend> installedDisplayBackend() {
    return installed();
}

void displayNeedsUpdate() {
    if (auto& backend = installed()) backend->setNeedsDisplay();
}

std::shared_ptr<DisplayBackend> loadDisplayBackend(const std::string& name, std::string* error) {
    namespace fs = std::filesystem;
    auto fail = [&](std::string reason) -> std::shared_ptr<DisplayBackend> {
        if (error) *error = std::move(reason);
        return nullptr;
    };
    // Here `error` is left untouched, so a null result without a message means that the
    // environment names no display.
    if (!environmentHasDisplay()) return nullptr;

    const std::string file = "lib" + name + ".so";
    std::vector<fs::path> folders;
    std::error_code ignored;
    if (fs::path program = fs::read_symlink("/proc/self/exe", ignored); !program.empty())
        folders.push_back(program.parent_path());
    if (Dl_info info{}; dladdr(reinterpret_cast<void*>(&loadDisplayBackend), &info) != 0 && info.dli_fname)
        folders.push_back(fs::path(info.dli_fname).parent_path());
    for (const auto& folder : folders) {
        const fs::path candidate = folder / file;
        // A missing file moves the search on to the next folder, but a module that is found and
        // fails ends it with that reason.
        if (!fs::exists(candidate, ignored)) continue;
        // Kept loaded for the life of the process: the back-end's toolkit cannot be unloaded.
        void* module = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        if (!module) return fail(dlerror());
        auto entry = reinterpret_cast<DisplayModuleEntry>(dlsym(module, displayModuleEntryName));
        if (!entry) return fail(candidate.string() + " has no " + displayModuleEntryName);
        std::shared_ptr<DisplayBackend> backend;
        entry(&backend);
        // An entry function that leaves the pointer empty is reported as a display that cannot be
        // opened, named from DISPLAY if that is set.
        if (!backend) {
            const char* x = std::getenv("DISPLAY");
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            const std::string named =
                x && *x ? "the X display \"" + std::string(x) + "\" (DISPLAY)"
                        : "the Wayland display \"" + std::string(wayland ? wayland : "") + "\" (WAYLAND_DISPLAY)";
            return fail(named + " cannot be opened");
        }
        return backend;
    }
    return fail("no " + file + " beside the program or its libraries");
}

}  // namespace orbis::ui
