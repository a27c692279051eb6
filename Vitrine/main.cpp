// Entry point. The application shell is not built yet: this program only
// proves that every library links, says so and exits.
#include <cstdio>

int main() {
    std::puts("Vitrine: libraries linked; the application shell is not built yet.");
    return 0;
}
