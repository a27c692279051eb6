// Entry point: hands control to the application shell on the main run loop.
#include "Vitrine/Shell/Main.hpp"

int main(int argc, char** argv) {
    return vitrine::runApplication(argc, argv);
}
