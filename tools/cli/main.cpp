#include <cstdio>

int main() {
    std::fprintf(stderr, "driftwell-cli: not built yet\n");
    return 2;
}
