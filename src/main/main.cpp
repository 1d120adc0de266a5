// Until the window exists, the application runs the headless backend.
#include <cstdio>

int main() {
    std::puts("Tarnwick 1.0.0: the desktop window is not built yet.");
    return 0;
}
