#pragma once

#include "Feeds/SoundOverview.h"

#include <memory>
#include <vector>

// What the panel's view draws of the sound and its grains: the sound drawn small, its length and
// the grain starts in use. Made anew, off the audio thread, whenever the sound or a start changes;
// never changed once made.
struct GrainPicture
{
    std::shared_ptr<const SoundOverview> overview;
    std::shared_ptr<const SoundOverview> secondOverview; // of the second channel, where one plays
    int soundLength = 0;
    std::vector<int> grainStarts;
};
