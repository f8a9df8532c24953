// What the phone's ringer plays for an incoming call: the profile's ring tone, over and over,
// at the profile's ring volume, as one channel at kRingRate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sound/wav.h"

namespace handset {

inline constexpr uint32_t kRingRate = 22050;
inline constexpr uint32_t kMaxRingVolume = 5;

// The factor a ring volume plays the tone at: 0 for 0, 1 for the loudest, and 4 dB less for
// each step below it, as a phone's volume steps sound even to the ear.
double RingVolumeGain(uint32_t volume);

// `frames` samples of the tone (one channel at kRingRate) played from its start and again
// from its start whenever it ends, at the volume's gain. Silence for volume 0 or no tone.
std::vector<int16_t> RingSamples(const Pcm& monoTone, uint32_t volume, size_t frames);

}  // namespace handset
