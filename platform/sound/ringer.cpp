/*
 * Makes the samples of a ringing phone by repeating a mono tone and scaling it by the gain of the
 * ring volume.
 */
#include "platform/sound/ringer.h"

#include <algorithm>
#include <cmath>

namespace handset {

double RingVolumeGain(uint32_t volume) {
    if (volume == 0) return 0;
    // Keeps the unsigned subtraction below from wrapping for volumes beyond the maximum.
    volume = std::min(volume, kMaxRingVolume);
    // Volume 3 is two steps down: -8 dB, a factor of about 0.398.
    return std::pow(10.0, -4.0 * double(kMaxRingVolume - volume) / 20.0);
}

std::vector<int16_t> RingSamples(const Pcm& monoTone, uint32_t volume, size_t frames) {
    std::vector<int16_t> out(frames, 0);
    const double gain = RingVolumeGain(volume);
    if (gain == 0 || monoTone.samples.empty()) return out;
    const size_t length = monoTone.samples.size();
    for (size_t i = 0; i < frames; ++i) {
        const double value = double(monoTone.samples[i % length]) * gain;
        out[i] = int16_t(std::lround(std::clamp(value, -32768.0, 32767.0)));
    }
    return out;
}

}  // namespace handset
