/*
 * Paints a pale yellow strip with a dark line along its bottom edge, and lays out a text and a
 * button whose click runs the function given at construction.
 */
#include "Application/NoticeBar.h"

NoticeBar::NoticeBar (const juce::String& text, const juce::String& buttonText, std::function<void()> onButton)
    : notice ("notice", text), button (buttonText)
{
    // Opaque promises that paint fills every pixel, which its two rectangles together do.
    setOpaque (true);
    notice.setColour (juce::Label::textColourId, juce::Colours::black);
    button.onClick = std::move (onButton);
    addAndMakeVisible (notice);
    addAndMakeVisible (button);
}

void NoticeBar::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    g.setColour (juce::Colours::darkgoldenrod);
    g.fillRect (area.removeFromBottom (1));
    g.setColour (juce::Colours::lightgoldenrodyellow);
    g.fillRect (area);
}

void NoticeBar::resized()
{
    auto area = getLocalBounds().reduced (5);
    button.setBounds (area.removeFromRight (juce::jmax (70, button.getBestWidthForHeight (area.getHeight()))));
    notice.setBounds (area);
}
