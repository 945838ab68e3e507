/*
 * Shows the presets in a menu and turns clicks into calls on the Presets interface, whose
 * getPresetName says what is current. Choosing an item and stepping both end in load; the save
 * button goes through askForName to save. refill rebuilds the menu and userFiles together, because
 * a user item's id stands for a position in userFiles, and showName then selects the current
 * preset again.
 */
#include "Presets/PresetBar.h"

#include "Presets/FactoryPresets.h"
#include "Presets/UserPresets.h"

// The musician's presets are read again each time the menu opens, so files added or removed
// meanwhile show.
class PresetBar::Menu : public juce::ComboBox
{
public:
    explicit Menu (PresetBar& barToFill) : bar (barToFill) {}

    void showPopup() override
    {
        bar.refill();
        juce::ComboBox::showPopup();
    }

private:
    PresetBar& bar;
};

PresetBar::PresetBar (Presets& presetsToUse) : presets (presetsToUse), menu (std::make_unique<Menu> (*this))
{
    menu->setTextWhenNothingSelected ("presets");
    menu->onChange = [this]
    {
        if (const auto id = menu->getSelectedId(); id != 0)
            load (id);
    };
    previous.onClick = [this] { step (-1); };
    next.onClick = [this] { step (1); };
    saveButton.onClick = [this] { askForName(); };
    menu->setTooltip ("presets: the factory's, then your own; choosing one can be undone");
    previous.setTooltip ("the preset before the one shown");
    next.setTooltip ("the preset after the one shown");
    saveButton.setTooltip ("save the instrument, its sound and grains included, as a preset of your own");

    for (auto* child : std::initializer_list<juce::Component*> { menu.get(), &previous, &next, &saveButton })
        addAndMakeVisible (child);

    refill();
    showName();
    // Polled four times a second, since nothing tells the bar when the host loads a preset.
    startTimerHz (4);
}

// Defined here because unique_ptr needs the whole of Menu to delete it, and the header only
// declares that class.
PresetBar::~PresetBar() = default;

void PresetBar::resized()
{
    auto area = getLocalBounds();
    saveButton.setBounds (area.removeFromRight (50));
    next.setBounds (area.removeFromRight (24));
    previous.setBounds (area.removeFromRight (24));
    menu->setBounds (area);
}

void PresetBar::refill()
{
    userFiles = UserPresets::list();
    menu->clear (juce::dontSendNotification);
    menu->addSectionHeading ("Factory");

    for (int i = 0; i < FactoryPresets::count(); ++i)
        menu->addItem (FactoryPresets::all()[(size_t) i].name, firstFactoryItem + i);

    if (! userFiles.isEmpty())
    {
        menu->addSectionHeading ("Yours");
        for (int i = 0; i < userFiles.size(); ++i)
            menu->addItem (UserPresets::nameOf (userFiles[i]), firstUserItem + i);
    }

    // Clearing the menu dropped its selection; without forgetting the shown name, showName would
    // find it unchanged and return before selecting it again.
    shownName.clear();
    showName();
}

juce::StringArray PresetBar::getItemNames()
{
    refill();
    juce::StringArray names;
    for (int i = 0; i < menu->getNumItems(); ++i)
        names.add (menu->getItemText (i));
    return names;
}

void PresetBar::load (int itemId)
{
    // Ids from firstUserItem up are the musician's: 10003 is userFiles[2], while 3 is factory
    // preset 2.
    const bool factory = itemId < firstUserItem;
    const auto problem = factory ? presets.loadFactoryPreset (itemId - firstFactoryItem)
                                 : presets.loadPresetFile (userFiles[itemId - firstUserItem]);

    if (problem.isNotEmpty())
        presets.showProblem ("The preset was not loaded", problem);

    // After a refused load the menu stands on the item chosen while the earlier preset's name
    // still holds, so showName has to select again.
    shownName.clear();
    showName();
}

void PresetBar::step (int delta)
{
    refill();
    const auto numItems = menu->getNumItems();

    if (numItems == 0)
        return;

    // Headings have no id and are not counted. With nothing selected, forward starts at the first
    // item and back at the last; otherwise the step wraps: of 5 items, back from 0 gives (0 - 1 +
    // 5) % 5 = 4.
    const auto shown = menu->indexOfItemId (menu->getSelectedId());
    const auto index = shown < 0 ? (delta > 0 ? 0 : numItems - 1) : (shown + delta + numItems) % numItems;
    load (menu->getItemId (index));
}

void PresetBar::askForName()
{
    auto* window = new juce::AlertWindow (
        "Save preset", "Save the instrument as a preset of your own, named:", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", presets.getPresetName());
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The last argument has the window deleted once dismissed, but after the callback, which can
    // therefore still read the text through the raw pointer. The bar may be gone by then, hence
    // the SafePointer.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis = juce::Component::SafePointer<PresetBar> (this), window] (int result)
                                 {
                                     if (result == 1 && safeThis != nullptr)
                                         safeThis->save (window->getTextEditorContents ("name"));
                                 }),
                             true);
}

void PresetBar::save (const juce::String& name)
{
    // May run long after save has returned, when the question is answered, so it keeps its own
    // copy of the name and checks that the bar still exists.
    const auto write = [safeThis = juce::Component::SafePointer<PresetBar> (this), name]
    {
        if (safeThis == nullptr)
            return;

        if (const auto problem = safeThis->presets.savePresetFile (name); problem.isNotEmpty())
            safeThis->presets.showProblem ("The preset was not saved", problem);

        safeThis->refill();
    };

    // The test is on the file, not the name: "a/b" and "a:b" both become a_b, so either would
    // replace the other.
    const auto file = UserPresets::fileFor (name);

    if (! file.exists())
    {
        write();
        return;
    }

    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::QuestionIcon)
            .withTitle ("Replace preset")
            .withMessage ("There is a preset named " + UserPresets::nameOf (file).quoted() + " already. Replace it?")
            .withButton ("Replace")
            .withButton ("Cancel")
            .withAssociatedComponent (this),
        [write] (int result)
        {
            if (result == 1)
                write();
        });
}

void PresetBar::timerCallback()
{
    showName();
}

// The menu shows the preset last loaded or saved, whoever loaded it (the host too).
void PresetBar::showName()
{
    const auto name = presets.getPresetName();

    if (name == shownName)
        return;

    shownName = name;
    int id = 0;

    for (int i = 0; i < menu->getNumItems() && id == 0; ++i)
        if (menu->getItemText (i) == name)
            id = menu->getItemId (i);

    // No notification, as onChange would load the preset again. A name that is not in the menu is
    // shown as plain text.
    if (id != 0)
        menu->setSelectedId (id, juce::dontSendNotification);
    else
        menu->setText (name, juce::dontSendNotification);
}
