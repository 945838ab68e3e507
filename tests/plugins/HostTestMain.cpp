#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h> // after the test framework, whose names Xlib's macros would replace

// The framework's windows take the window manager's atoms for granted (it reads WM_PROTOCOLS
// without creating it, and the X server refuses atom 0). On the tests' bare X server no window
// manager has made them, so this process makes them, and keeps its connection open so that the
// server does not reset and forget them.
static Display* internWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);

    if (display != nullptr)
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);

    return display;
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    auto* display = internWindowManagerAtoms();
    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    if (display != nullptr)
        XCloseDisplay (display);
    return result;
}
