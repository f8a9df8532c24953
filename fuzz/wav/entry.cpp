// Fuzz entry: the WAVE reader over arbitrary bytes. A sound it accepts has a rate, channels
// and whole frames within what it promises; written back as 16-bit PCM it reads again as the
// same samples; mixed down and resampled it keeps its length in time.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/sound/wav.h"

int FuzzWav(const uint8_t* data, size_t size) {
    handset::Pcm pcm;
    std::string why;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!handset::DecodeWav(bytes, &pcm, &why)) {
        if (why.empty()) std::abort();  // every refusal says why
        return 0;
    }
    if (pcm.rate < handset::kMinSoundRate || pcm.rate > handset::kMaxSoundRate) std::abort();
    if (pcm.channels == 0 || pcm.channels > handset::kMaxSoundChannels) std::abort();
    if (pcm.Frames() == 0 || pcm.samples.size() != pcm.Frames() * pcm.channels) std::abort();
    if (pcm.samples.size() > size) std::abort();  // never more samples than bytes
    handset::Pcm again;
    if (!handset::DecodeWav(handset::EncodeWav(pcm), &again, &why)) std::abort();
    if (again.rate != pcm.rate || again.channels != pcm.channels || again.samples != pcm.samples)
        std::abort();
    const handset::Pcm mono = handset::ToMono(pcm, 22050);
    const uint64_t expected = uint64_t(pcm.Frames()) * 22050 / pcm.rate;
    if (mono.channels != 1 || mono.samples.size() != (expected ? expected : 1)) std::abort();
    return 0;
}
