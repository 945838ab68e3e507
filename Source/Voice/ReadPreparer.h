#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

// Makes or frees the sound's octave levels (and, for the processor, brings the sound's channels to
// what the stereo switch asks) on the message thread when a setting changes where nothing else
// can: a host's automation reaches the engine on the audio thread, which must not build them.
// Every other change prepares them itself, at once.
//
// A plug-in may be deleted on a host's thread while its own message thread runs timers: the timer
// is then stopped and deleted on the message thread, and no preparation runs once the preparer is
// gone (its destructor waits for one that is running).
class ReadPreparer
{
public:
    // any thread but the audio thread. Asks a few times a second whether the reads need preparing,
    // and prepares them; only where a message loop runs (not in the offline renderer). Both
    // functions must stay callable for as long as the preparer lives.
    ReadPreparer (std::function<bool()> needsPreparing, std::function<void()> prepare);
    // any thread but the audio thread
    ~ReadPreparer();

private:
    struct Work
    {
        std::mutex running;
        bool wanted = true;
        std::function<bool()> readsNeedPreparing;
        std::function<void()> prepareReads;
    };

    class Ticker : public juce::Timer
    {
    public:
        explicit Ticker (std::shared_ptr<Work> workToDo) : work (std::move (workToDo)) {}
        ~Ticker() override { stopTimer(); }

    private:
        void timerCallback() override;
        std::shared_ptr<Work> work;
    };

    std::shared_ptr<Work> work;
    std::shared_ptr<Ticker> ticker;
};
