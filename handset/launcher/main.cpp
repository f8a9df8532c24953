// handset-start: the notification service's start helper (see platform/notify/service.h).
#include "platform/notify/service.h"

int main(int argc, char** argv) {
    return handset::RunStartHelper(argc, argv);
}
