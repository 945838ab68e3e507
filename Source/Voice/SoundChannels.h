#pragma once

#include "Voice/OctaveLevels.h"

#include <type_traits>

// How a voice reads a sound of one channel or of two, with one piece of code for both: a read
// gives a float for one channel and a Frame for two, and a Frame takes the arithmetic the reads
// and the edges do to a float, channel by channel, in the same order. A sound of one channel is
// then read exactly as it always was.
namespace SoundChannels
{
// The left and right values at one position of a sound of two channels.
struct Frame
{
    float left = 0.0f, right = 0.0f;

    friend Frame operator+ (Frame a, Frame b) noexcept { return { a.left + b.left, a.right + b.right }; }
    friend Frame operator- (Frame a, Frame b) noexcept { return { a.left - b.left, a.right - b.right }; }
    friend Frame operator* (Frame a, float gain) noexcept { return { a.left * gain, a.right * gain }; }
    friend Frame operator* (float gain, Frame a) noexcept { return { gain * a.left, gain * a.right }; }
};

// A value as a Frame, the same on both sides for a sound of one channel.
inline Frame asFrame (float value) noexcept
{
    return { value, value };
}
inline Frame asFrame (Frame frame) noexcept
{
    return frame;
}

// A Frame as the kind of value a sound gives: its left for one channel.
template <typename Value>
Value fromFrame (Frame frame) noexcept
{
    if constexpr (std::is_same_v<Value, float>)
        return frame.left;
    else
        return frame;
}

struct Mono
{
    const float* samples;
    float operator[] (int index) const noexcept { return samples[index]; }
};

struct Stereo
{
    const float* left;
    const float* right;
    Frame operator[] (int index) const noexcept { return { left[index], right[index] }; }
};

// The band-limited read of both channels at one octave level.
struct StereoLevels
{
    OctaveLevels::Reader left, right;
    Frame read (double position) const noexcept { return { left.read (position), right.read (position) }; }
};
} // namespace SoundChannels
