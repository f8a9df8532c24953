// An incoming call over ".handset/screen.sock": what the handset command asks of the program
// that shows the screen, and what it answers. Shared by both sides (header only).
//
//   CALL <frames> <rate> <vibrate 0|1> <from> <samples>
//       from: the caller's number as hex of its UTF-8, "-" when unknown; samples: base64 of
//       the ring's 16-bit little-endian mono samples, "-" for a silent ring (frames of
//       silence). Answer: "OK <id> window|offscreen server|silent|unheard|nodevice": the
//       ring goes to the sound server, is silence, has no window to play through, or the
//       window has no sound device.
//   CALLSTATE <id>  -> "OK ringing <frames played>" or "OK ended <frames played> <how>"
//                      (how: back, over, hung_up, closed)
//   CALLEND <id>    -> "OK": the caller hung up.
//
// Played frames are those handed to the sound server (a window with sound), or those whose
// time has passed since the call began (off-screen, or nothing to play).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace handset {

inline constexpr uint32_t kMaxCallSeconds = 60;

struct CallRequest {
    size_t frames = 0;
    uint32_t rate = 0;
    bool vibrate = false;
    std::string from;
    std::vector<int16_t> samples;  // empty: `frames` of silence
};

namespace call_detail {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

inline std::string Base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t chunk = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) chunk |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) chunk |= uint8_t(bytes[i + 2]);
        out += kAlphabet[(chunk >> 18) & 63];
        out += kAlphabet[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
    }
    return out;
}

[[nodiscard]] inline bool FromBase64(std::string_view text, std::string* bytes) {
    if (text.size() % 4 != 0) return false;
    bytes->clear();
    bytes->reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int s[4];
        size_t pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + size_t(k)];
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                s[k] = 0;
                ++pad;
                continue;
            }
            if (pad != 0 || (s[k] = Sextet(c)) < 0) return false;
        }
        const uint32_t chunk =
            uint32_t(s[0]) << 18 | uint32_t(s[1]) << 12 | uint32_t(s[2]) << 6 | uint32_t(s[3]);
        bytes->push_back(char(chunk >> 16));
        if (pad < 2) bytes->push_back(char((chunk >> 8) & 0xFF));
        if (pad < 1) bytes->push_back(char(chunk & 0xFF));
    }
    return true;
}

inline std::string Hex(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
        out += kDigits[uint8_t(c) >> 4];
        out += kDigits[uint8_t(c) & 15];
    }
    return out;
}

[[nodiscard]] inline bool FromHex(std::string_view text, std::string* out) {
    if (text.size() % 2 != 0) return false;
    out->clear();
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out->push_back(char(high << 4 | low));
    }
    return true;
}

[[nodiscard]] inline bool Number(std::string_view word, uint64_t max, uint64_t* value) {
    if (word.empty() || word.size() > 19) return false;
    uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

}  // namespace call_detail

inline std::string FormatCallRequest(const CallRequest& call) {
    std::string pcm;
    pcm.reserve(call.samples.size() * 2);
    for (int16_t s : call.samples) {
        pcm.push_back(char(uint16_t(s) & 0xFF));
        pcm.push_back(char(uint16_t(s) >> 8));
    }
    return "CALL " + std::to_string(call.frames) + " " + std::to_string(call.rate) + " " +
           (call.vibrate ? "1 " : "0 ") +
           (call.from.empty() ? std::string("-") : call_detail::Hex(call.from)) + " " +
           (call.samples.empty() ? std::string("-") : call_detail::Base64(pcm));
}

// `rest` is what follows "CALL ". False for anything malformed, a ring longer than
// kMaxCallSeconds, or samples that are not `frames` of them.
[[nodiscard]] inline bool ParseCallRequest(std::string_view rest, CallRequest* call) {
    std::vector<std::string_view> words;
    for (size_t at = 0; at <= rest.size();) {
        size_t space = rest.find(' ', at);
        if (space == std::string_view::npos) space = rest.size();
        words.push_back(rest.substr(at, space - at));
        at = space + 1;
    }
    if (words.size() != 5) return false;
    uint64_t frames = 0, rate = 0;
    if (!call_detail::Number(words[1], 192000, &rate) || rate < 1000 ||
        !call_detail::Number(words[0], rate * kMaxCallSeconds, &frames) || frames == 0 ||
        (words[2] != "0" && words[2] != "1")) {
        return false;
    }
    CallRequest parsed;
    parsed.frames = size_t(frames);
    parsed.rate = uint32_t(rate);
    parsed.vibrate = words[2] == "1";
    if (words[3] != "-" && !call_detail::FromHex(words[3], &parsed.from)) return false;
    if (words[4] != "-") {
        std::string pcm;
        if (!call_detail::FromBase64(words[4], &pcm) || pcm.size() != frames * 2) return false;
        parsed.samples.resize(size_t(frames));
        for (size_t i = 0; i < parsed.samples.size(); ++i) {
            parsed.samples[i] =
                int16_t(uint16_t(uint8_t(pcm[2 * i])) | uint16_t(uint8_t(pcm[2 * i + 1])) << 8);
        }
    }
    *call = std::move(parsed);
    return true;
}

}  // namespace handset
