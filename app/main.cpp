// Program entry.
#include <cstdio>

int main() {
    // TODO: start the application object once the application shell exists.
    std::fprintf(stderr, "Brevisto: the application window is not built yet.\n");
    return 1;
}
