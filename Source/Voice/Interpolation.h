#pragma once

// How a voice reads the sound between its samples: none takes the sample at the whole part of the
// read position (the instrument's own sound), linear draws a straight line between the two samples
// around it, sinc reads the sound band-limited (see OctaveLevels). The order is the setting's.
enum class Interpolation
{
    none,
    linear,
    sinc
};
