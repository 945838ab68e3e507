/*
 * Draws the sound with its grains and voices on top, and turns the mouse into lock changes and
 * grain moves. A timer takes a snapshot of the grains' state and repaints only when it differs
 * from the last one, and painting and hit tests take starts, steps, locks and voices from that
 * snapshot. Mouse actions go to the grains first and come back through a refresh, so the view
 * shows what the grains report rather than what was asked for. The waveform is kept as an image
 * between paints.
 */
#include "Views/GrainView.h"

namespace
{
const juce::Colour background { 0xff1b2327 };
const juce::Colour soundColour { 0xff7f95a0 };
const juce::Colour grainColour { 0xffe8a33d };
const juce::Colour litColour { 0xfff7d774 };
const juce::Colour readLineColour { 0xffffffff };
constexpr int shortestBand = 3;

// Compares just the fields that paintVoices draws from, exactly, so the smallest movement counts
// as a change.
bool sameVoice (const VoiceFeed::Voice& a, const VoiceFeed::Voice& b) noexcept
{
    return a.sounding == b.sounding && a.grain == b.grain && a.readPosition == b.readPosition && a.level == b.level;
}
} // namespace

// Pictures are compared by address. The snapshot shares ownership of its picture, so a new one
// cannot turn up at the old address and pass for it.
bool GrainView::Shown::operator== (const Shown& other) const noexcept
{
    return picture == other.picture && stepsOn == other.stepsOn && locks == other.locks
           && std::equal (voices.begin(), voices.end(), other.voices.begin(), sameVoice);
}

GrainView::GrainView (Grains& grainsToShow) : grains (grainsToShow)
{
    // Opaque means paint must cover the whole area, which the sound image does, filled with the
    // background first.
    setOpaque (true);
    setWantsKeyboardFocus (true); // the panel's Ctrl+Z, in a host that gives keys to the panel
    // Paired with stopWatching in the destructor, so the grains must outlive this view.
    grains.getVoiceFeed().startWatching();
    shown = takeShown();
    startTimerHz (refreshesPerSecond);
}

GrainView::~GrainView()
{
    grains.getVoiceFeed().stopWatching();
}

GrainView::Shown GrainView::takeShown()
{
    Shown now;
    now.picture = grains.getPicture();

    for (int grain = 0; grain < numGrains; ++grain)
    {
        now.stepsOn[(size_t) grain] = grains.isStepOn (grain);
        now.locks[(size_t) grain] = grains.isGrainLocked (grain);
    }

    // The feed may have no more voices than the snapshot's array holds; entries beyond its count
    // keep their default.
    const auto& feed = grains.getVoiceFeed();
    for (int voice = 0; voice < feed.getNumVoices(); ++voice)
        now.voices[(size_t) voice] = feed.read (voice);

    return now;
}

bool GrainView::refresh()
{
    auto now = takeShown();

    if (now == shown)
        return false;

    shown = std::move (now);
    repaint();
    return true;
}

void GrainView::timerCallback()
{
    refresh();
}

// With 48000 samples on a width of 480, sample 12000 lies at 120. No picture or an empty sound
// gives 0 instead of a division by zero.
float GrainView::xOf (juce::int64 sample) const noexcept
{
    const auto length = shown.picture != nullptr ? shown.picture->soundLength : 0;
    return length > 0 ? (float) ((double) sample * getWidth() / length) : 0.0f;
}

// A grain without a start in the picture counts as starting at sample 0.
int GrainView::startOf (int grain) const noexcept
{
    const auto& starts = shown.picture != nullptr ? shown.picture->grainStarts : std::vector<int>();
    return grain < (int) starts.size() ? starts[(size_t) grain] : 0;
}

juce::Rectangle<int> GrainView::bandOf (int grain) const noexcept
{
    // Rounds outwards so that the band covers each pixel it touches: edges at 10.4 and 11.2 become
    // 10 and 12, and that width of 2 is then raised to 3. The sum is made in 64 bits so it cannot
    // overflow.
    const auto start = startOf (grain);
    const auto left = (int) std::floor (xOf (start));
    const auto right = (int) std::ceil (xOf ((juce::int64) start + grains.getGrainLength()));
    return { left, numbersHeight, juce::jmax (shortestBand, right - left), getHeight() - numbersHeight };
}

// The box is square and may be wider than its band, so the boxes of close grains can overlap.
juce::Rectangle<int> GrainView::numberOf (int grain) const noexcept
{
    const auto band = bandOf (grain);
    return juce::Rectangle<int> (numbersHeight, numbersHeight).withCentre ({ band.getCentreX(), numbersHeight / 2 });
}

void GrainView::resized()
{
    // Forgetting the overview makes the next paint draw the sound afresh.
    drawnOverview.reset();
}

// The sound is drawn once into an image of its own, at the display's resolution (the panel's scale
// and the screen's), which every refresh then only copies pixel for pixel. A sound that plays in
// stereo is drawn as two lanes, its left channel above its right.
void GrainView::drawSound (float pixelsPerUnit)
{
    const auto overview = shown.picture != nullptr ? shown.picture->overview : nullptr;
    const auto secondOverview = shown.picture != nullptr ? shown.picture->secondOverview : nullptr;
    const auto width = juce::jmax (1, juce::roundToInt ((float) getWidth() * pixelsPerUnit));
    const auto height = juce::jmax (1, juce::roundToInt ((float) getHeight() * pixelsPerUnit));

    // The image is in physical pixels: a width of 400 at a scale of 1.5 makes 600. Holding on to
    // the drawn overview keeps its address from being reused by another.
    if (overview == drawnOverview && soundImage.isValid() && soundImage.getWidth() == width && soundImage.getHeight() == height)
        return;

    drawnOverview = overview;
    soundImage = juce::Image (juce::Image::RGB, width, height, true);
    juce::Graphics g (soundImage);
    g.fillAll (background);

    if (overview == nullptr)
        return;

    const auto top = (float) numbersHeight * pixelsPerUnit, waveHeight = (float) height - top;
    g.setColour (soundColour);

    if (secondOverview == nullptr)
    {
        drawChannel (g, *overview, top, waveHeight, pixelsPerUnit);
        return;
    }

    drawChannel (g, *overview, top, waveHeight * 0.5f, pixelsPerUnit);
    drawChannel (g, *secondOverview, top + waveHeight * 0.5f, waveHeight * 0.5f, pixelsPerUnit);
}

void GrainView::drawChannel (juce::Graphics& g, const SoundOverview& overview, float top, float laneHeight, float pixelsPerUnit)
{
    const auto width = soundImage.getWidth();
    // A sample of 1 lies at the lane's top, 0 in its middle and -1 at its bottom; louder ones are
    // held at the edge so they don't run into the other lane.
    const auto yOf = [&] (float sample) { return top + laneHeight * 0.5f * (1.0f - juce::jlimit (-1.0f, 1.0f, sample)); };

    for (int x = 0; x < width; ++x)
    {
        // With 500 columns on 1000 pixels, pixels 10 and 11 both show column 5.
        const auto column = juce::jmin (overview.getNumColumns() - 1, x * overview.getNumColumns() / width);
        // The extra unit of height keeps silence visible as a thin line.
        g.drawVerticalLine (x, yOf (overview.getHighest (column)), yOf (overview.getLowest (column)) + pixelsPerUnit);
    }
}

void GrainView::paint (juce::Graphics& g)
{
    const auto pixelsPerUnit = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    drawSound (pixelsPerUnit);
    // Undoes the image's scale, so that one of its pixels meets one of the display's.
    g.drawImageTransformed (soundImage, juce::AffineTransform::scale (1.0f / pixelsPerUnit));

    // Later grains cover earlier ones, an order that grainAt relies on.
    for (int grain = 0; grain < numGrains; ++grain)
        paintGrain (g, grain);

    paintVoices (g);
}

// The band, dimmed for a step that is off; its number above it, boxed and with a lock's shackle
// while the grain is locked.
void GrainView::paintGrain (juce::Graphics& g, int grain) const
{
    const bool on = shown.stepsOn[(size_t) grain];
    const auto band = bandOf (grain);
    g.setColour (grainColour.withAlpha (on ? 0.45f : 0.15f));
    g.fillRect (band);
    g.setColour (grainColour.withAlpha (on ? 1.0f : 0.4f));
    g.drawRect (band);

    const auto number = numberOf (grain);
    const bool locked = shown.locks[(size_t) grain];

    if (locked)
    {
        // Filled in the outline's colour set above, so the box of a step that is off is dimmed
        // too.
        g.fillRoundedRectangle (number.toFloat().reduced (0.5f), 2.0f);
        juce::Path shackle;
        shackle.addCentredArc ((float) number.getRight() + 2.5f, 5.0f, 2.5f, 3.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                               juce::MathConstants<float>::halfPi, true);
        g.strokePath (shackle, juce::PathStrokeType (1.2f));
    }

    g.setColour (locked ? background : grainColour.withAlpha (on ? 1.0f : 0.5f));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (juce::String (grain + 1), number, juce::Justification::centred, false);
}

void GrainView::paintVoices (juce::Graphics& g) const
{
    const auto length = grains.getGrainLength();

    for (const auto& voice : shown.voices)
    {
        if (! voice.sounding)
            continue;

        const auto band = bandOf (voice.grain);
        // A level of 0 still lights the band at 0.25, and a level of 1 brings it to 0.75.
        g.setColour (litColour.withAlpha (0.25f + 0.5f * voice.level));
        g.fillRect (band);

        // The read position counts from the grain's start and is held within the grain. The line
        // is then held within the band: in one from 10 to 13 it is drawn at 12 at most.
        const auto position = juce::jlimit (0.0f, (float) length, voice.readPosition);
        const auto x = (int) std::floor (xOf ((juce::int64) startOf (voice.grain) + (juce::int64) position));
        g.setColour (readLineColour);
        g.fillRect (juce::jlimit (band.getX(), band.getRight() - 1, x), band.getY(), 1, band.getHeight());
    }
}

// The grain under a point: the last drawn, which lies on top.
int GrainView::grainAt (juce::Point<int> position, bool onNumbers) const noexcept
{
    for (int grain = numGrains; --grain >= 0;)
        if ((onNumbers ? numberOf (grain) : bandOf (grain)).contains (position))
            return grain;

    return -1;
}

void GrainView::mouseMove (const juce::MouseEvent& event)
{
    const bool onNumbers = event.y < numbersHeight;
    const bool overGrain = grainAt (event.getPosition(), onNumbers) >= 0;
    setMouseCursor (! overGrain ? juce::MouseCursor::NormalCursor
                                : (onNumbers ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::DraggingHandCursor));
}

void GrainView::mouseDown (const juce::MouseEvent& event)
{
    grabKeyboardFocus();
    // Brings the snapshot up to date before the hit test, as it may be a timer step old.
    refresh();

    if (event.y < numbersHeight)
    {
        if (const auto grain = grainAt (event.getPosition(), true); grain >= 0)
        {
            grains.toggleLock (grain);
            refresh();
        }
        return;
    }

    draggedGrain = grainAt (event.getPosition(), false);

    // A move begins only with a grain under the pointer, and mouseUp ends it on the same
    // condition, so the two calls stay paired.
    if (draggedGrain >= 0)
    {
        draggedStart = startOf (draggedGrain);
        lastDragX = event.position.x;
        grains.beginMove();
    }
}

// Whole samples: as many as a pixel covers, or one a pixel with Shift held.
void GrainView::mouseDrag (const juce::MouseEvent& event)
{
    if (draggedGrain < 0 || shown.picture == nullptr)
        return;

    const auto length = shown.picture->soundLength;
    // A sound of 48000 samples on 480 pixels moves 100 samples a pixel. Adding up steps from the
    // last position lets Shift change the speed in mid-drag without a jump.
    const auto samplesPerPixel = event.mods.isShiftDown() ? 1.0 : (double) length / juce::jmax (1, getWidth());
    // Keeps the fraction and is not limited, so a pointer dragged past the end must come back as
    // far before the grain moves again.
    draggedStart += (double) (event.position.x - lastDragX) * samplesPerPixel;
    lastDragX = event.position.x;

    // Leaves one sample after the grain: 48000 samples and a grain of 4800 give 43199. A grain
    // longer than the sound stays at 0.
    const auto latest = juce::jmax (0, length - grains.getGrainLength() - 1);
    const auto start = juce::jlimit (0, latest, (int) std::lround (draggedStart));

    if (start != startOf (draggedGrain))
    {
        grains.moveGrain (draggedGrain, start);
        refresh();
    }
}

void GrainView::mouseUp (const juce::MouseEvent&)
{
    if (draggedGrain >= 0)
        grains.endMove();

    draggedGrain = -1;
}
