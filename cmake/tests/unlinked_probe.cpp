// Must not compile: the kernel alone is linked, so the notification service's header is not
// there to include.
#include "platform/notify/notify.h"

int main() {
    return 0;
}
