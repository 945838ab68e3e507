/*
 * Asks ten times a second on the message thread whether the reads need preparing, under a mutex
 * that the destructor also takes to call the work off.
 */
#include "ReadPreparer.h"

ReadPreparer::ReadPreparer (std::function<bool()> needsPreparing, std::function<void()> prepare) : work (std::make_shared<Work>())
{
    work->readsNeedPreparing = std::move (needsPreparing);
    work->prepareReads = std::move (prepare);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        // The ticker shares the work, so a callback that outlives the preparer still finds its
        // mutex and flag.
        ticker = std::make_shared<Ticker> (work);
        ticker->startTimerHz (10);
    }
}

ReadPreparer::~ReadPreparer()
{
    {
        // A callback that gets the lock later sees wanted false and calls neither function.
        const std::lock_guard lock (work->running);
        work->wanted = false;
    }

    if (ticker == nullptr)
        return;

    ticker->stopTimer();
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // Its last callback may still be returning on the message thread: it is deleted there.
    if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
        juce::MessageManager::callAsync ([finished = std::move (ticker)] {});
}

void ReadPreparer::Ticker::timerCallback()
{
    const std::lock_guard lock (work->running);

    if (work->wanted && work->readsNeedPreparing())
        work->prepareReads();
}
