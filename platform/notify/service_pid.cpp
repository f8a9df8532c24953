// Which process serves the handset: the holder of the service's lock, so no file of the
// service's own has to say it (and none can say it wrongly).
#include <string>

#include "platform/kernel/device.h"
#include "platform/kernel/lock_holder.h"
#include "platform/notify/notify_internal.h"
#include "platform/notify/service.h"

namespace handset {

int NotificationServicePid() {
    std::string folder;
    if (!StateFolder(&folder)) return 0;
    // The service takes its lock itself and keeps it in the same process.
    return ExclusiveLockHolder(folder + "/" + notify::kLockFile);
}

}  // namespace handset
