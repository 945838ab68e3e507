#include "ReadPreparer.h"

ReadPreparer::ReadPreparer (std::function<bool()> needsPreparing, std::function<void()> prepare)
    : readsNeedPreparing (std::move (needsPreparing)), prepareReads (std::move (prepare))
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimerHz (10);
}

ReadPreparer::~ReadPreparer()
{
    stopTimer();
}

void ReadPreparer::timerCallback()
{
    if (readsNeedPreparing())
        prepareReads();
}
