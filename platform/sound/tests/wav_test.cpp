// The WAVE codec reads every PCM layout a ring tone comes in and refuses, with a reason, what
// it cannot play; the sample arithmetic (mixing down, resampling, loudness, the ringer's
// volume steps and its loop) gives what the numbers say.
#include "platform/sound/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sound/ringer.h"

namespace handset {
namespace {

// Low byte first, as RIFF files store their numbers: 0x1234 becomes 34 12.
void Put16(std::string* out, uint32_t v) {
    out->push_back(char(v & 0xFF));
    out->push_back(char((v >> 8) & 0xFF));
}
void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Describes a WAVE file to build. The defaults make a valid mono 16-bit file at 8000 Hz, so a test
// names just the fields it wants different, and several of those make the file wrong on purpose.
struct Layout {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    int32_t blockAlign = -1;  // -1: as channels and bits make it
    bool extensible = false;
    uint16_t subTag = 1;
    std::string before;     // chunks before "fmt "
    std::string between;    // chunks between "fmt " and "data"
    int64_t dataSize = -1;  // -1: the bytes' own
    bool withFormat = true;
    bool withData = true;
};

// Builds the file's bytes from the layout without checking them, so that broken files can be made
// as easily as good ones.
std::string Wave(const Layout& l, const std::string& sampleBytes) {
    std::string body = "WAVE" + l.before;
    if (l.withFormat) {
        std::string fmt;
        Put16(&fmt, l.extensible ? 0xFFFE : l.tag);
        Put16(&fmt, l.channels);
        Put32(&fmt, l.rate);
        // Bytes in one frame: two channels of 16 bits give 4. The division drops the rest, so 12
        // bits give 1.
        const uint16_t align =
            l.blockAlign >= 0 ? uint16_t(l.blockAlign) : uint16_t(l.channels * (l.bits / 8));
        Put32(&fmt, l.rate * align);
        Put16(&fmt, align);
        Put16(&fmt, l.bits);
        if (l.extensible) {
            // The size of the extension that follows: 2 bytes of bits, 4 of zero, 2 of subTag and
            // the 14 below make 22.
            Put16(&fmt, 22);
            Put16(&fmt, l.bits);
            Put32(&fmt, 0);
            Put16(&fmt, l.subTag);
            // The length is given because the bytes hold zeros, at which a plain literal would
            // end.
            fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
        }
        body += "fmt ";
        Put32(&body, uint32_t(fmt.size()));
        body += fmt;
    }
    body += l.between;
    if (l.withData) {
        body += "data";
        // A given dataSize is written in place of the true one, while the sample bytes stay as
        // they are. That is how a chunk can claim more than the file holds.
        Put32(&body, l.dataSize >= 0 ? uint32_t(l.dataSize) : uint32_t(sampleBytes.size()));
        body += sampleBytes;
    }
    std::string file = "RIFF";
    // The RIFF size counts what follows it, from "WAVE" on, so the body has to be complete first.
    Put32(&file, uint32_t(body.size()));
    return file + body;
}

std::string Samples16(const std::vector<int16_t>& samples) {
    std::string out;
    for (int16_t s : samples) Put16(&out, uint16_t(s));
    return out;
}

TEST(Wav, WrittenFilesReadBackSampleForSample) {
    for (uint16_t channels : {1, 2}) {
        Pcm pcm;
        pcm.rate = 22050;
        pcm.channels = channels;
        // Climbs in steps of 65 from -32768 to 32167 at i = 999, so nearly the whole 16-bit range
        // is covered, both signs included.
        for (int i = 0; i < 1000; ++i) pcm.samples.push_back(int16_t(i * 65 - 32768));
        Pcm read;
        std::string why;
        // The written bytes go straight into the reader, so the two are checked against each
        // other; the hand-built files of the next tests check the reader by itself.
        ASSERT_TRUE(DecodeWav(EncodeWav(pcm), &read, &why)) << why;
        EXPECT_EQ(read.rate, pcm.rate);
        EXPECT_EQ(read.channels, channels);
        EXPECT_EQ(read.samples, pcm.samples);
    }
}

TEST(Wav, EveryIntegerLayoutReadsAsSixteenBits) {
    // A chunk that declares 3 bytes and is followed by one pad byte, since RIFF chunks start at
    // even offsets. A reader that forgets the pad looks for the next chunk one byte too early. The
    // 11 counts name, size and text; the pad is added apart.
    const std::string odd = std::string(
                                "LIST\x03\x00\x00\x00"
                                "abc",
                                11) +
                            '\0';  // padded
    // 8-bit samples are unsigned with 0x80 as silence, so 0xFF becomes 127 * 256 = 32512 and 0x00
    // becomes -32768. Wider samples keep their upper 16 bits: the bytes 11 34 12 read as 0x1234,
    // and the lowest one is dropped.
    struct Case {
        const char* what;
        Layout layout;
        std::string bytes;
        std::vector<int16_t> expected;
    } cases[] = {
        {"8-bit unsigned", {.bits = 8}, std::string("\x80\xFF\x00", 3), {0, 127 << 8, -32768}},
        {"16-bit", {}, Samples16({1, -2, 32767}), {1, -2, 32767}},
        {"24-bit keeps the top bytes",
         {.bits = 24},
         std::string("\x11\x34\x12\x00\x00\x80", 6),
         {0x1234, -32768}},
        {"32-bit keeps the top bytes",
         {.bits = 32},
         std::string("\x00\x00\xFF\x7F\x00\x00\x00\x80", 8),
         {32767, -32768}},
        {"extensible PCM", {.extensible = true}, Samples16({5, 6}), {5, 6}},
        {"chunks before and between, one of odd size",
         {.before = odd, .between = odd},
         Samples16({7, 8}),
         {7, 8}},
        {"a data size past the end: the file's end is the data's",
         {.dataSize = 1000000},
         Samples16({9, 10}),
         {9, 10}},
        {"a part frame at the end is left out", {.channels = 2}, Samples16({1, 2, 3}), {1, 2}},
    };
    for (const Case& c : cases) {
        Pcm pcm;
        std::string why;
        ASSERT_TRUE(DecodeWav(Wave(c.layout, c.bytes), &pcm, &why)) << c.what << ": " << why;
        EXPECT_EQ(pcm.samples, c.expected) << c.what;
    }
}

TEST(Wav, WhatCannotPlayIsRefusedWithItsReason) {
    // Each file has one thing wrong, and `reason` is a piece of the message that must name it. The
    // last one declares a format chunk of 16 bytes but ends after 2 of them.
    struct Case {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        {"no RIFF", "RIFX" + Wave({}, Samples16({1})).substr(4), "no WAVE file"},
        {"too short", "RIFF", "no WAVE file"},
        {"floating point", Wave({.tag = 3, .bits = 32}, std::string(8, '\0')), "no integer PCM"},
        {"extensible floating point", Wave({.extensible = true, .subTag = 3}, Samples16({1})),
         "no integer PCM"},
        {"12 bits", Wave({.bits = 12}, Samples16({1})), "12 bits"},
        {"no channels", Wave({.channels = 0}, Samples16({1})), "0 channels"},
        {"nine channels", Wave({.channels = 9}, Samples16({1, 2, 3, 4, 5, 6, 7, 8, 9})),
         "9 channels"},
        {"a rate of 500", Wave({.rate = 500}, Samples16({1})), "500 Hz"},
        {"a frame size that does not fit", Wave({.blockAlign = 3}, Samples16({1})), "frame size"},
        {"samples before the format", Wave({.withFormat = false}, Samples16({1})),
         "no format chunk"},
        {"no samples chunk", Wave({.withData = false}, ""), "no samples"},
        {"no samples in it", Wave({}, ""), "no samples"},
        {"a format chunk cut short",
         std::string("RIFF\x20\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00", 22), "cut short"},
    };
    for (const Case& c : cases) {
        Pcm pcm;
        // A mark no decoded file would leave: the check at the end of the loop sees from it that a
        // refused file did not change the output.
        pcm.rate = 1;
        std::string why;
        EXPECT_FALSE(DecodeWav(c.file, &pcm, &why)) << c.what;
        // Looks for a part of the message, so the rest of its wording may change without breaking
        // the test.
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(pcm.rate, 1u) << c.what << ": the output was touched";
    }
}

TEST(Wav, MixingDownAveragesChannelsAndResamplingKeepsTheDuration) {
    Pcm stereo;
    stereo.rate = 8000;
    stereo.channels = 2;
    // One second of stereo at 8000 Hz whose channels differ, so the average of 2000 matches
    // neither of them. Taking one channel or adding the two would show.
    for (int i = 0; i < 8000; ++i) {
        stereo.samples.push_back(1000);
        stereo.samples.push_back(3000);
    }
    // Covers the same rate, a higher one that is no whole multiple, and half the rate.
    for (uint32_t rate : {8000u, 22050u, 4000u}) {
        Pcm mono = ToMono(stereo, rate);
        EXPECT_EQ(mono.channels, 1);
        EXPECT_EQ(mono.rate, rate);
        EXPECT_EQ(mono.samples.size(), size_t(rate)) << "one second stays one second";
        // A steady signal must stay steady at any rate, the ends included. ASSERT stops at the
        // first wrong sample instead of reporting thousands.
        for (int16_t s : mono.samples) ASSERT_EQ(s, 2000) << rate;
    }
    // A ramp resampled to twice the rate passes through the points between.
    Pcm ramp;
    ramp.rate = 1000;
    ramp.channels = 1;
    ramp.samples = {0, 100, 200, 300};
    // Four samples at 1000 Hz become eight at 2000 Hz. The last falls half a step after 300, where
    // there is no next sample to blend with, so 300 is held.
    EXPECT_EQ(ToMono(ramp, 2000).samples,
              (std::vector<int16_t>{0, 50, 100, 150, 200, 250, 300, 300}));
}

TEST(Wav, LoudnessIsTheRootMeanSquareOfFullScale) {
    std::vector<int16_t> square, sine;
    for (int i = 0; i < 22050; ++i) {
        // Each sample is half of full scale, 16384 / 32768, so the root mean square is exactly
        // 0.5, or about -6.02 dB.
        square.push_back(i % 2 ? 16384 : -16384);
        // 441 Hz at 22050 samples a second is 50 samples a cycle, so the run holds whole cycles
        // and the mean is that of a sine: the peak divided by the square root of 2. Rounding to
        // whole samples is why the tolerance is wider here.
        sine.push_back(int16_t(std::lround(16384 * std::sin(2 * M_PI * 441 * i / 22050.0))));
    }
    EXPECT_NEAR(Rms(square), 0.5, 1e-9);
    EXPECT_NEAR(RmsDecibels(square), -6.02, 0.01);
    EXPECT_NEAR(Rms(sine), 0.5 / std::sqrt(2.0), 1e-4);
    EXPECT_EQ(Rms(std::vector<int16_t>(100, 0)), 0.0);
    // No samples count as silence; the mean must not divide by zero.
    EXPECT_EQ(Rms({}), 0.0);
    // Silence has no finite level in decibels, so a floor of -200 stands in for minus infinity.
    EXPECT_EQ(RmsDecibels(std::vector<int16_t>(100, 0)), -200.0);
}

TEST(Ringer, VolumeStepsRiseFourDecibelsEachToFullScale) {
    EXPECT_EQ(RingVolumeGain(0), 0.0);
    EXPECT_DOUBLE_EQ(RingVolumeGain(kMaxRingVolume), 1.0);
    for (uint32_t v = 1; v <= kMaxRingVolume; ++v) {
        // Turns the ratio back into decibels: volume 5 gives 0, volume 4 gives -4, and volume 1
        // gives -16. Volume 0 is left out because its gain is 0, which has no logarithm.
        EXPECT_NEAR(20 * std::log10(RingVolumeGain(v) / RingVolumeGain(kMaxRingVolume)),
                    -4.0 * (kMaxRingVolume - v), 1e-9);
    }
    EXPECT_DOUBLE_EQ(RingVolumeGain(99), 1.0) << "beyond the loudest is the loudest";
}

TEST(Ringer, TheToneLoopsForTheWholeRingAtTheVolumesGain) {
    Pcm tone;
    tone.rate = kRingRate;
    tone.channels = 1;
    // Five samples against 12 frames: the tone plays twice and then breaks off after two samples,
    // so the wrap and a cut in mid-tone are both covered.
    tone.samples = {1000, -2000, 30000, 0, 5};
    std::vector<int16_t> loud = RingSamples(tone, kMaxRingVolume, 12);
    std::vector<int16_t> quieter = RingSamples(tone, 3, 12);
    ASSERT_EQ(loud.size(), 12u);
    for (size_t i = 0; i < loud.size(); ++i) {
        EXPECT_EQ(loud[i], tone.samples[i % tone.samples.size()]) << i;
        // At volume 3 the gain is about 0.398, so 1000 becomes 398 and 30000 becomes 11943,
        // rounded to the nearest and not cut off.
        EXPECT_EQ(quieter[i], int16_t(std::lround(tone.samples[i % 5] * RingVolumeGain(3)))) << i;
    }
    EXPECT_EQ(RingSamples(tone, 0, 7), std::vector<int16_t>(7, 0));
    // An empty tone must give silence of the asked length; RingSamples returns before it would
    // take a remainder by the tone's length of 0.
    EXPECT_EQ(RingSamples(Pcm{}, 5, 3), std::vector<int16_t>(3, 0));
}

}  // namespace
}  // namespace handset
