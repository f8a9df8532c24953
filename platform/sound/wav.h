// Sound files of the handset: RIFF WAVE files of integer PCM, and the sample arithmetic the
// ringer and its tests share (mixing down, resampling, loudness).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace handset {

// Sixteen-bit signed samples, the channels of a frame side by side.
struct Pcm {
    uint32_t rate = 0;      // frames a second
    uint16_t channels = 0;  // 1 mono, 2 stereo, ...
    std::vector<int16_t> samples;
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// Larger than any ring tone a phone keeps; a file past it is refused unread.
inline constexpr uint64_t kMaxSoundFileBytes = 32u << 20;
inline constexpr uint32_t kMinSoundRate = 1000;
inline constexpr uint32_t kMaxSoundRate = 192000;
inline constexpr uint16_t kMaxSoundChannels = 8;

// Reads a WAVE file of integer PCM (8, 16, 24 or 32 bits a sample, plain or in the extensible
// form), 1 to 8 channels at 1,000 to 192,000 frames a second, with at least one frame. Chunks
// it does not need are skipped. False with *why saying what the file is not.
[[nodiscard]] bool DecodeWav(std::string_view bytes, Pcm* pcm, std::string* why);
// A 16-bit PCM WAVE file of the samples (a trailing part frame is left out).
std::string EncodeWav(const Pcm& pcm);

// The sound as one channel (the channels' mean) at `rate`, resampled linearly.
Pcm ToMono(const Pcm& pcm, uint32_t rate);

// Root mean square of the samples as a share of full scale (0 for none or silence).
double Rms(const std::vector<int16_t>& samples);
// The same in decibels below full scale; -200 for silence (no finite level is that low).
double RmsDecibels(const std::vector<int16_t>& samples);

}  // namespace handset
