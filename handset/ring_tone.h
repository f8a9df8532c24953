// The ring tone every new handset ships (kDefaultRingTone), made here rather than carried as a
// recording: a short bell phrase and a rest, one channel at the ringer's rate, which the
// ringer plays again and again for as long as a call rings.
#pragma once

#include "platform/sound/wav.h"

namespace handset::cli {

Pcm MakeRingTone();

}  // namespace handset::cli
