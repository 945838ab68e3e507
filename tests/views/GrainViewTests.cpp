#include "EngineTestSupport.h"
#include "Feeds/SoundOverview.h"
#include "PluginEditor.h"
#include "State/PluginState.h"
#include "Views/GrainView.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

// The grains' view: the sound drawn small, where the voices are, and the grains shaped by hand.
namespace
{
struct OverviewCase
{
    const char* name;
    std::vector<float> sound;
    int columns;
    std::vector<std::pair<float, float>> expected; // lowest and highest of each column
};

void PrintTo (const OverviewCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<float> zerosWith (int length, int at, float value)
{
    std::vector<float> sound ((size_t) length, 0.0f);
    sound[(size_t) at] = value;
    return sound;
}

class Overview : public testing::TestWithParam<OverviewCase>
{
};
} // namespace

// Sample s of a sound of L samples lies in column s * columns / L.
TEST_P (Overview, HoldsEachColumnsLowestAndHighestSample)
{
    const auto& c = GetParam();
    const SoundOverview overview (c.sound.data(), (juce::int64) c.sound.size(), c.columns);
    ASSERT_EQ (overview.getNumColumns(), c.columns);

    for (int column = 0; column < c.columns; ++column)
    {
        EXPECT_EQ (overview.getLowest (column), c.expected[(size_t) column].first) << "column " << column;
        EXPECT_EQ (overview.getHighest (column), c.expected[(size_t) column].second) << "column " << column;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, Overview,
    testing::Values (
        OverviewCase {
            "TwoSamplesAColumn", { 1, -2, 3, 4, -5, -6, 0.5f, 0.25f }, 4, { { -2, 1 }, { 3, 4 }, { -6, -5 }, { 0.25f, 0.5f } } },
        OverviewCase { "UnevenColumns", { 1, 2, 3, 4, 5 }, 2, { { 1, 3 }, { 4, 5 } } },
        // 7 * 4 / 10 = 2: the spike lies in the third column.
        OverviewCase { "ASpikeInItsColumn", zerosWith (10, 7, 0.75f), 4, { { 0, 0 }, { 0, 0 }, { 0, 0.75f }, { 0, 0 } } },
        OverviewCase { "NotANumberDrawsNothing", { NAN, 0.5f, INFINITY, -0.5f }, 2, { { 0.5f, 0.5f }, { -0.5f, -0.5f } } },
        OverviewCase { "ShorterThanThePicture",
                       { 0.5f, -0.5f },
                       4,
                       { { 0.5f, 0.5f }, { 0.5f, 0.5f }, { -0.5f, -0.5f }, { -0.5f, -0.5f } } }),
    [] (const testing::TestParamInfo<OverviewCase>& caseInfo) { return std::string (caseInfo.param.name); });

// The feed says where each voice is while a view watches, and nothing otherwise: a note of pitch
// 69 reads one sample a sample, so after 300 samples its read position is 300 in grain 0.
TEST (VoiceFeed, ReportsWhatTheVoicesPlayWhileWatched)
{
    Rig rig;
    rig.processor.setFixedVolume (true);
    auto& feed = rig.sample.voiceFeed;
    juce::MidiBuffer note;
    note.addEvent (noteOn (1, 69, 100), 0);

    rig.render (300, note);
    EXPECT_FALSE (feed.read (0).sounding) << "nobody watches";

    feed.startWatching();
    rig.render (100);
    const auto voice = feed.read (0);
    EXPECT_TRUE (voice.sounding);
    EXPECT_EQ (voice.grain, 0);
    EXPECT_EQ (voice.readPosition, 400.0f);
    EXPECT_EQ (voice.level, 1.0f);
    EXPECT_FALSE (feed.read (1).sounding);

    juce::MidiBuffer release;
    release.addEvent (noteOff (1, 69), 0);
    rig.render (100, release);
    EXPECT_FALSE (feed.read (0).sounding);
    feed.stopWatching();
}

namespace
{
// The panel in a window of its own, and its grains' view, pressed and dragged as a pointer would.
struct ViewRig
{
    ViewRig()
    {
        rig.sample.seedGrainDraws (3);
        editor = std::make_unique<QuorvexAudioProcessorEditor> (rig.processor);
        for (auto* child : editor->getPanel().getChildren())
            if (auto* grainView = dynamic_cast<GrainView*> (child))
                view = grainView;
        jassert (view != nullptr);
    }

    juce::MouseEvent at (juce::Point<int> position, juce::ModifierKeys mods = {}) const
    {
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 position.toFloat(),
                 mods,
                 juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY,
                 view,
                 view,
                 juce::Time::getCurrentTime(),
                 position.toFloat(),
                 juce::Time::getCurrentTime(),
                 1,
                 false };
    }

    void drag (int grain, int pixels, juce::ModifierKeys mods = {})
    {
        const auto from = view->bandOf (grain).getCentre();
        view->mouseDown (at (from, mods));
        for (int moved = 1; moved <= std::abs (pixels); ++moved)
            view->mouseDrag (at (from + juce::Point<int> (pixels > 0 ? moved : -moved, 0), mods));
        view->mouseUp (at (from + juce::Point<int> (pixels, 0), mods));
    }

    void clickNumber (int grain)
    {
        const auto number = view->numberOf (grain).getCentre();
        view->mouseDown (at (number));
        view->mouseUp (at (number));
    }

    bool press (const juce::KeyPress& key) { return editor->keyPressed (key); }

    std::vector<float> starts() const { return rig.sample.grainStartPositions; }

    Rig rig { 44100.0, 20000 }; // 50 samples a pixel
    std::unique_ptr<QuorvexAudioProcessorEditor> editor;
    GrainView* view = nullptr;
};

const juce::KeyPress undoKey ('z', juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress redoKey ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);
} // namespace

// Bands stand where their grains start, at least three pixels wide, their numbers above them.
TEST (GrainView, BandsStandWhereTheGrainsStart)
{
    ViewRig rig;
    ASSERT_EQ (rig.view->getBounds(), juce::Rectangle<int> (0, 440, 400, 120));

    for (int grain = 0; grain < 8; ++grain)
    {
        const auto band = rig.view->bandOf (grain);
        EXPECT_EQ (band.getX(), grain * 1000 / 50) << grain;
        EXPECT_EQ (band.getWidth(), 20) << grain;
        EXPECT_EQ (rig.view->numberOf (grain).getCentreX(), band.getCentreX()) << grain;
    }

    ASSERT_TRUE (rig.rig.sample.loadSample (readerFor (makeWav ({ indexRamp (1000000) })).get()));
    rig.view->refresh();
    EXPECT_EQ (rig.view->bandOf (0).getWidth(), 3) << "a grain of a long sound is still a band to take hold of";
}

// A sound in stereo is drawn as two lanes, its left channel above its right: a left channel held
// high shows in the top half only, a right channel held low at the very bottom.
TEST (GrainView, DrawsEachChannelOfAStereoSoundInALaneOfItsOwn)
{
    ViewRig rig;
    const std::vector<float> high (20000, 0.9f), low (20000, -0.9f);
    const auto drawnRows = [&]
    {
        rig.view->refresh();
        const auto picture = rig.view->createComponentSnapshot (rig.view->getLocalBounds());
        std::vector<int> rows;
        for (int y = 0; y < picture.getHeight(); ++y)
            if (picture.getPixelAt (300, y) != juce::Colour (0xff1b2327)) // not the background, clear of every band
                rows.push_back (y);
        return rows;
    };

    const auto load = [&]
    {
        ASSERT_TRUE (rig.rig.sample.loadSample (readerFor (makeWav ({ high, low })).get()));
        ASSERT_TRUE (rig.rig.sample.setGrainStartPositions ({ 0, 1000, 2000, 3000, 4000, 5000, 6000, 7000 }));
    };
    load();
    const auto mono = drawnRows();
    ASSERT_FALSE (mono.empty());
    EXPECT_LT (mono.back(), 60) << "the first channel alone, high";

    rig.rig.processor.setSetting (Settings::stereo, 1.0f);
    load();
    ASSERT_EQ (rig.rig.sample.getSoundChannels(), 2);
    const auto stereo = drawnRows();
    ASSERT_FALSE (stereo.empty());
    EXPECT_LT (stereo.front(), 30) << "the left, high in the upper lane";
    EXPECT_GT (stereo.back(), 110) << "the right, low in the lower lane";
    EXPECT_TRUE (std::none_of (stereo.begin(), stereo.end(), [] (int y) { return y > 40 && y < 110; })) << "nothing between";
}

// A drag moves only the dragged grain, by the samples its pixels cover (one a pixel with Shift),
// inside the sound; the move is one step of undo.
TEST (GrainView, DraggingABandMovesItsGrain)
{
    ViewRig rig;
    const auto before = rig.starts();

    rig.drag (2, 40);
    auto expected = before;
    expected[2] += 2000.0f;
    EXPECT_EQ (rig.starts(), expected);

    rig.drag (5, -7, juce::ModifierKeys::shiftModifier);
    expected[5] -= 7.0f;
    EXPECT_EQ (rig.starts(), expected);

    rig.drag (7, 300);
    expected[7] = 20000.0f - 1000.0f - 1.0f;
    EXPECT_EQ (rig.starts(), expected) << "the last grain stops where it still fits";

    EXPECT_TRUE (rig.press (undoKey));
    EXPECT_TRUE (rig.press (undoKey));
    expected[7] = before[7];
    expected[5] = before[5];
    EXPECT_EQ (rig.starts(), expected) << "each drag is undone whole";
    EXPECT_TRUE (rig.press (redoKey));
    expected[5] -= 7.0f;
    EXPECT_EQ (rig.starts(), expected);
}

// A click on a number locks its grain against shuffles, and shows the lock; the lock and the
// shuffle are undone as any other change of the grains, twenty deep and more.
TEST (GrainView, LockedGrainsSurviveShufflesAndEverythingUndoes)
{
    ViewRig rig;
    const auto original = rig.starts();
    rig.clickNumber (4);
    EXPECT_TRUE (rig.rig.sample.isGrainLocked (4));

    std::vector<std::vector<float>> history { rig.starts() };
    for (int shuffle = 0; shuffle < 24; ++shuffle)
    {
        rig.rig.processor.shuffleSample();
        EXPECT_EQ (rig.starts()[4], original[4]);
        EXPECT_NE (rig.starts(), history.back());
        history.push_back (rig.starts());
    }

    for (int shuffle = 24; --shuffle >= 0;)
    {
        EXPECT_TRUE (rig.press (undoKey));
        EXPECT_EQ (rig.starts(), history[(size_t) shuffle]);
    }

    EXPECT_TRUE (rig.press (undoKey));
    EXPECT_FALSE (rig.rig.sample.isGrainLocked (4)) << "the lock is undone last";
}

// The locks are kept in the state as eight digits, only while some grain is locked; a state
// without them leaves no grain locked.
TEST (GrainView, LocksAreSavedAndRestored)
{
    QuorvexAudioProcessor original;
    original.setGrainLocked (1, true);
    original.setGrainLocked (6, true);
    juce::MemoryBlock saved;
    original.getStateInformation (saved);
    const auto element = PluginState::parse (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (element.has_value());
    EXPECT_EQ (element->getStringAttribute ("lockedGrains"), "01000010");
    EXPECT_EQ (element->getStringAttribute ("version"), "2");

    QuorvexAudioProcessor restored;
    restored.setGrainLocked (0, true);
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int grain = 0; grain < 8; ++grain)
        EXPECT_EQ (restored.getMainCloudSample().isGrainLocked (grain), grain == 1 || grain == 6) << grain;

    QuorvexAudioProcessor unlocked;
    juce::MemoryBlock noLocks;
    unlocked.getStateInformation (noLocks);
    EXPECT_FALSE (PluginState::parse (noLocks.getData(), (int) noLocks.getSize())->hasAttribute ("lockedGrains"));
    restored.setStateInformation (noLocks.getData(), (int) noLocks.getSize());
    for (int grain = 0; grain < 8; ++grain)
        EXPECT_FALSE (restored.getMainCloudSample().isGrainLocked (grain)) << grain;
}
