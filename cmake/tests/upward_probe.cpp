// Must not compile: the schedule core is linked, and the application above it is not reached
// through it.
#include "Belltide/frame.h"

int main() {
    return 0;
}
