// The notification service as a program of its own, for tests that need it in a separate
// process (killed, restarted, raced) whatever the state of the handset command.
#include "platform/notify/service.h"

int main() {
    return handset::RunNotificationService();
}
