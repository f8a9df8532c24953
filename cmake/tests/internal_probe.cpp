// Must not compile: a program that links the notification service reaches its public headers,
// never the store's internals beside its sources (only the named test seam shows those).
#include "platform/notify/notify_internal.h"

int main() {
    return handset::notify::WakeService(), 0;
}
