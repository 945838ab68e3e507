#include "Views/PanelScale.h"

namespace
{
juce::PropertiesFile::Options pluginFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Panel";
    options.folderName = "~/.config/Tessolark";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    // A drag of the resize corner changes the scale many times a second: it is written once it rests.
    options.millisecondsBeforeSaving = 500;
    return options;
}
} // namespace

PanelScale::PanelScale() : ownFile (std::make_unique<juce::PropertiesFile> (pluginFileOptions())), settings (*ownFile)
{
}

PanelScale::PanelScale (juce::PropertySet& settingsToUse) : settings (settingsToUse)
{
}

float PanelScale::get() const
{
    return limited ((float) settings.getDoubleValue (key, 1.0));
}

void PanelScale::set (float scale)
{
    scale = limited (scale);

    if (scale != get())
        settings.setValue (key, (double) scale);
}

juce::File PanelScale::pluginSettingsFile()
{
    return pluginFileOptions().getDefaultFile();
}
