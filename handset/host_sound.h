// Host sound: the handset's active profile carried to the computer's own sound. While it is
// on, each switch sets the volume and mute of the sound server's output the handset took
// over (the default sink when host sound was switched on; PulseAudio, or PipeWire through its
// PulseAudio service) and, where the desktop has one, its notification banners
// (do-not-disturb). Switching it off puts back what it changed.
//
// The state is ".handset/host-sound": present while host sound is on, holding the sink and
// what it had before. The sound library is loaded only when host sound is used, so the
// programs that link this pay nothing for it otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace handset::cli {

// The sound server's output as it stands.
struct SinkState {
    std::string name;
    std::vector<uint32_t> volumes;  // per channel; kHostVolumeNorm is 100 %
    bool mute = false;
};
inline constexpr uint32_t kHostVolumeNorm = 0x10000;

struct HostSoundSaved {
    SinkState sink;                      // the sink and what it had before
    std::optional<bool> desktopBanners;  // the desktop's banners before, if it has any
};

// What a profile asks of the computer: muted for volume 0, else the volume's share of 100 %;
// banners only while alerts sound.
struct HostSoundTarget {
    bool mute = false;
    uint32_t volume = 0;  // of kHostVolumeNorm, for every channel
    bool banners = true;
};
HostSoundTarget HostTargetFor(uint32_t ringVolume, bool alertsSound);

// Whether host sound is on; false (and *saved untouched) when it is off. *problem is set
// when the state file is there but cannot be read.
bool ReadHostSoundState(HostSoundSaved* saved, std::string* problem);

// The server's default output now; false with *problem when no server answers.
bool ReadDefaultSink(SinkState* sink, std::string* problem);

// Each returns false with *problem set and nothing changed when no server answers; *done
// says in words what was changed.
bool HostSoundOn(std::string* done, std::string* problem);
bool HostSoundOff(std::string* done, std::string* problem);

// Sets the computer's sound as the active profile asks, when host sound is on (true and
// nothing done when it is off). The profile utility calls it after every switch.
bool FollowActiveProfile(std::string* problem);

}  // namespace handset::cli
