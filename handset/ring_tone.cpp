#include "handset/ring_tone.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sound/ringer.h"

namespace handset::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Strike {
    double at;         // seconds from the tone's start
    double frequency;  // of the bell's fundamental
};

// G5 C6 E6 C6, twice: a rising phrase a person hears as a phone ringing, not an alarm.
constexpr Strike kPhrase[] = {{0.00, 783.99}, {0.18, 1046.50}, {0.36, 1318.51}, {0.54, 1046.50},
                              {0.80, 783.99}, {0.98, 1046.50}, {1.16, 1318.51}, {1.34, 1046.50}};
constexpr double kLength = 2.4;  // the phrase, its decay and the rest before it rings again
constexpr double kDecay = 0.22;  // seconds for a strike to fall to 1/e
constexpr double kPeak = 0.7;    // of full scale, at the loudest moment

// A bell: the fundamental with two weaker, faster-fading partials, struck with a 4 ms attack.
double StrikeAt(const Strike& strike, double t) {
    const double since = t - strike.at;
    if (since < 0) return 0;
    const double attack = std::min(1.0, since / 0.004);
    const double w = 2 * kPi * strike.frequency * since;
    return attack * (std::exp(-since / kDecay) * std::sin(w) +
                     0.35 * std::exp(-since / (kDecay * 0.6)) * std::sin(2 * w) +
                     0.12 * std::exp(-since / (kDecay * 0.4)) * std::sin(3 * w));
}

}  // namespace

Pcm MakeRingTone() {
    const size_t frames = size_t(kLength * kRingRate);
    std::vector<double> wave(frames, 0.0);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRingRate;
        for (const Strike& strike : kPhrase) wave[i] += StrikeAt(strike, t);
    }
    double peak = 0;
    for (double v : wave) peak = std::max(peak, std::fabs(v));
    Pcm tone;
    tone.rate = kRingRate;
    tone.channels = 1;
    tone.samples.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        tone.samples[i] = int16_t(std::lround(wave[i] / peak * kPeak * 32767.0));
    return tone;
}

}  // namespace handset::cli
