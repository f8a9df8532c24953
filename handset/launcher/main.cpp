// handset-start: the notification service's start helper (see platform/notify/service.h).
#include "platform/kernel/module.h"
#include "platform/kernel/startup.h"
#include "platform/notify/service.h"

int main(int argc, char** argv) {
    // The service's command line is two numbers; the one word "--version" is a person's.
    if (argc == 2 &&
        handset::AnswerVersionRequest("handset-start", handset::CommandLineFromArgs(argc, argv))) {
        return 0;
    }
    return handset::RunStartHelper(argc, argv);
}
