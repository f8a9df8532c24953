// Stands in for the application in packages built without the screen (-DBELLTIDE_UI=OFF).
#include <cstdio>

int main() {
    std::fprintf(stderr,
                 "Belltide.exe: this package was built without the application "
                 "(BELLTIDE_UI=OFF); this is a placeholder.\n");
    return 1;
}
