#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <memory>

// How large the musician wants the panel, from 75 % to 300 %: the user's choice, not the session's,
// remembered for every instance. The plug-ins keep it in a small settings file in the user's config
// folder; the application keeps it in its own settings.
//
// Thread rules: message thread only.
class PanelScale
{
public:
    static constexpr float smallest = 0.75f, largest = 3.0f;
    // The choices the panel's menus offer, in percent.
    static constexpr std::array<int, 6> menuPercentages { 100, 125, 150, 200, 250, 300 };

    // The plug-ins' own settings file.
    PanelScale();
    // Settings kept by someone else (the application's), which must outlive this.
    explicit PanelScale (juce::PropertySet& settingsToUse);

    float get() const;
    // Kept within the limits; written out when it changed.
    void set (float scale);

    static float limited (float scale) noexcept { return juce::jlimit (smallest, largest, scale); }
    // Where the plug-ins keep the choice: ~/.config/Tessolark/Panel.settings.
    static juce::File pluginSettingsFile();

private:
    static constexpr const char* key = "panelScale";

    std::unique_ptr<juce::PropertiesFile> ownFile;
    juce::PropertySet& settings;
};
