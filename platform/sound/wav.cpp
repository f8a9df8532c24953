// The WAVE codec and the sample arithmetic.
#include "platform/sound/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace handset {
namespace {

// Translates between WAVE bytes and 16-bit samples, then mixes, resamples and measures those
// samples. DecodeWav walks the chunks and hands the format chunk to ReadFormat, whose checks the
// later division and indexing rely on; SampleAt then brings each stored sample to 16 bits.
// EncodeWav goes the other way with a fixed 44-byte header. ToMono and the loudness functions work
// on samples alone, and no state is kept between calls.
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint32_t U16(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
// Little-endian whatever the host's byte order or the pointer's alignment: 44 AC 00 00 gives
// 0xAC44, 44100. The caller has to know that four bytes are there.
uint32_t U32(const unsigned char* p) {
    return U16(p) | (U16(p + 2) << 16);
}

void Put16(std::string* out, uint32_t value) {
    out->push_back(char(value & 0xFF));
    out->push_back(char((value >> 8) & 0xFF));
}
void Put32(std::string* out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

struct Format {
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;  // container bits a sample
    uint16_t blockAlign = 0;
};

// The result is false in every case, so a caller can note the reason and fail in one return; a
// null `why` drops the reason.
bool Refuse(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

// The caller must have checked that `size` bytes follow `p`. On false, `format` may already be
// partly filled.
bool ReadFormat(const unsigned char* p, uint32_t size, Format* format, std::string* why) {
    if (size < 16) return Refuse(why, "its format chunk is too short");
    uint16_t tag = uint16_t(U16(p));
    format->channels = uint16_t(U16(p + 2));
    format->rate = U32(p + 4);
    format->blockAlign = uint16_t(U16(p + 12));
    format->bits = uint16_t(U16(p + 14));
    if (tag == kFormatExtensible) {
        // The sub-format's GUID starts with the plain format's tag.
        if (size < 40) return Refuse(why, "its extensible format chunk is too short");
        // Offset 24 is past the 16 plain bytes, the extension's size, the valid bits and the
        // channel mask.
        tag = uint16_t(U16(p + 24));
    }
    if (tag != kFormatPcm)
        return Refuse(why, "it holds no integer PCM (format " + std::to_string(tag) + ")");
    if (format->bits != 8 && format->bits != 16 && format->bits != 24 && format->bits != 32)
        return Refuse(why, std::to_string(format->bits) + " bits a sample are not read");
    if (format->channels == 0 || format->channels > kMaxSoundChannels)
        return Refuse(why, std::to_string(format->channels) + " channels are not read");
    if (format->rate < kMinSoundRate || format->rate > kMaxSoundRate)
        return Refuse(why, "a rate of " + std::to_string(format->rate) + " Hz is not read");
    // Stereo at 24 bits must give 2 * 3 = 6. With at least one channel and 8 bits, a block size
    // that passes is never zero, so DecodeWav can divide by it.
    if (format->blockAlign != format->channels * (format->bits / 8))
        return Refuse(why, "its frame size does not match its channels and bits");
    return true;
}

int16_t SampleAt(const unsigned char* p, uint16_t bits) {
    switch (bits) {
        case 8:
            // Silence at 128 becomes 0, the lowest value 0 becomes -32768 and the highest, 255,
            // becomes 32512.
            return int16_t((int(p[0]) - 128) << 8);  // 8-bit PCM is unsigned
        case 16:
            return int16_t(U16(p));
        case 24:
            // The lowest byte comes first and is dropped, so the value is cut, not rounded.
            return int16_t(U16(p + 1));  // the top two bytes
        default:
            return int16_t(U16(p + 2));
    }
}

}  // namespace

bool DecodeWav(std::string_view bytes, Pcm* pcm, std::string* why) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() > kMaxSoundFileBytes) return Refuse(why, "it is larger than any sound file");
    if (bytes.size() < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
        std::memcmp(data + 8, "WAVE", 4) != 0)
        return Refuse(why, "it is no WAVE file");
    Format format;
    bool haveFormat = false;
    const unsigned char* samples = nullptr;
    size_t sampleBytes = 0;
    size_t at = 12;
    // Padding can carry `at` one past the end; this test then fails before `left` could wrap below
    // zero.
    while (at + 8 <= bytes.size()) {
        const unsigned char* chunk = data + at;
        uint32_t size = U32(chunk + 4);
        size_t left = bytes.size() - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size > left) return Refuse(why, "its format chunk is cut short");
            if (!ReadFormat(chunk + 8, size, &format, why)) return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A writer that never came back to set the size leaves it too large: the file's
            // end is the data's end.
            samples = chunk + 8;
            sampleBytes = std::min<size_t>(size, left);
            // The first data chunk ends the walk, so a format chunk that comes after it is not
            // seen and the file is refused.
            break;
        }
        if (size > left) break;
        // A chunk of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size_t(size) + (size & 1);  // chunks are padded to an even size
    }
    if (!haveFormat) return Refuse(why, "it has no format chunk before its samples");
    if (samples == nullptr) return Refuse(why, "it has no samples");
    // A trailing part frame is dropped: 10 bytes of 16-bit stereo make 2 frames.
    size_t frames = sampleBytes / format.blockAlign;
    if (frames == 0) return Refuse(why, "it has no samples");
    Pcm out;
    out.rate = format.rate;
    out.channels = format.channels;
    out.samples.resize(frames * format.channels);
    const size_t step = format.bits / 8;
    for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = SampleAt(samples + i * step, format.bits);
    *pcm = std::move(out);
    return true;
}

std::string EncodeWav(const Pcm& pcm) {
    // A channel count of zero is written as mono, which also keeps the next division valid.
    const uint16_t channels = pcm.channels ? pcm.channels : 1;
    const size_t frames = pcm.samples.size() / channels;
    const uint32_t dataBytes = uint32_t(frames * channels * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    Put32(&out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put32(&out, 16);
    Put16(&out, kFormatPcm);
    Put16(&out, channels);
    Put32(&out, pcm.rate);
    Put32(&out, pcm.rate * channels * 2);
    Put16(&out, channels * 2);
    Put16(&out, 16);
    out += "data";
    Put32(&out, dataBytes);
    for (size_t i = 0; i < frames * channels; ++i) Put16(&out, uint16_t(pcm.samples[i]));
    return out;
}

Pcm ToMono(const Pcm& pcm, uint32_t rate) {
    Pcm out;
    out.rate = rate;
    out.channels = 1;
    const size_t frames = pcm.Frames();
    // Nothing to convert gives an empty mono sound that still carries the asked rate.
    if (frames == 0 || rate == 0 || pcm.rate == 0) return out;
    std::vector<double> mono(frames);
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (uint16_t c = 0; c < pcm.channels; ++c) sum += pcm.samples[f * pcm.channels + c];
        mono[f] = sum / pcm.channels;
    }
    // The product is taken in 64 bits so it cannot wrap at 32. A single frame going from 44100 to
    // 8000 would round down to none, so at least one is kept.
    const size_t outFrames = std::max<size_t>(1, size_t((uint64_t(frames) * rate) / pcm.rate));
    out.samples.resize(outFrames);
    for (size_t i = 0; i < outFrames; ++i) {
        // Going from 44100 to 8000, output frame 1 lies at 5.5125: 0.4875 of frame 5 plus 0.5125
        // of frame 6.
        const double position = double(i) * pcm.rate / rate;
        const size_t left = std::min(size_t(position), frames - 1);
        // Past the last source frame there is no neighbour, so the last value is held.
        const size_t right = std::min(left + 1, frames - 1);
        const double share = position - double(left);
        const double value = mono[left] * (1 - share) + mono[right] * share;
        out.samples[i] = int16_t(std::lround(std::clamp(value, -32768.0, 32767.0)));
    }
    return out;
}

double Rms(const std::vector<int16_t>& samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (int16_t s : samples) sum += double(s) * double(s);
    // Full scale is 32768, so samples all at 16384 or -16384 give 0.5.
    return std::sqrt(sum / double(samples.size())) / 32768.0;
}

double RmsDecibels(const std::vector<int16_t>& samples) {
    const double rms = Rms(samples);
    // Silence is caught first because the logarithm of zero is minus infinity; 0.5 gives about
    // -6.02.
    return rms > 0 ? std::max(-200.0, 20 * std::log10(rms)) : -200.0;
}

}  // namespace handset
