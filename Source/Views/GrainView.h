#pragma once

#include "Feeds/GrainPicture.h"
#include "Feeds/VoiceFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The panel's view of the sound and its eight grains: the sound's lowest and highest sample per
// column, each grain a band from its start to its end (at least 3 pixels wide) with its step's
// number above it, dimmed while the pattern switches its step off; and, while notes sound, each
// voice's grain lit and its read position a line in the band.
//
// A band dragged moves its grain's start by whole samples (one per pixel with Shift held), kept
// inside the sound; a click on a number locks or unlocks its grain against shuffles, and a locked
// number shows its lock. It follows every change of the grains, whoever makes it, within one
// refresh, and refreshes 40 times a second while anything it shows moves.
class GrainView : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    // What the view shows and shapes: the instrument's grains, as the panel reaches them. Called on
    // the message thread.
    class Grains
    {
    public:
        virtual ~Grains() = default;
        virtual std::shared_ptr<const GrainPicture> getPicture() = 0;
        virtual int getGrainLength() = 0;
        virtual bool isStepOn (int step) = 0;
        virtual bool isGrainLocked (int step) = 0;
        virtual VoiceFeed& getVoiceFeed() = 0;
        virtual void toggleLock (int step) = 0;
        // A drag: begun, its grain moved as often as the pointer moves, and ended (one change).
        virtual void beginMove() = 0;
        virtual void moveGrain (int step, int start) = 0;
        virtual void endMove() = 0;
    };

    static constexpr int numbersHeight = 14;
    static constexpr int numGrains = 8;
    static constexpr int refreshesPerSecond = 40;

    // message thread
    explicit GrainView (Grains& grainsToShow);
    ~GrainView() override;

    // message thread. Where a sample position lies, and the band of a grain (with its number's box
    // above it), in the view's own coordinates.
    float xOf (juce::int64 sample) const noexcept;
    juce::Rectangle<int> bandOf (int grain) const noexcept;
    juce::Rectangle<int> numberOf (int grain) const noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    // message thread. Takes what changed since the last refresh; true when anything did.
    bool refresh();

private:
    struct Shown
    {
        std::shared_ptr<const GrainPicture> picture;
        std::array<bool, numGrains> stepsOn {}, locks {};
        std::array<VoiceFeed::Voice, VoiceFeed::maxVoices> voices {};

        bool operator== (const Shown& other) const noexcept;
    };

    void timerCallback() override;
    Shown takeShown();
    void drawSound (float pixelsPerUnit);
    void drawChannel (juce::Graphics& g, const SoundOverview& overview, float top, float laneHeight, float pixelsPerUnit);
    void paintGrain (juce::Graphics& g, int grain) const;
    void paintVoices (juce::Graphics& g) const;
    int grainAt (juce::Point<int> position, bool onNumbers) const noexcept;
    int startOf (int grain) const noexcept;

    Grains& grains;
    Shown shown;
    juce::Image soundImage; // the sound drawn small, made once per sound and size
    std::shared_ptr<const SoundOverview> drawnOverview;

    int draggedGrain = -1;
    double draggedStart = 0.0;
    float lastDragX = 0.0f;
};
