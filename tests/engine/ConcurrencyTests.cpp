#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace TestSupport;

// The message thread loads, shuffles and changes every setting while the audio thread renders
// under the callback lock, as a host does, and the host automates a setting before each block. Nothing may tear, crash or produce
// a non-finite sample; under ThreadSanitizer this test must be free of reports.
TEST (Concurrency, ControlsChangeWhileBlocksRender)
{
    QuorvexAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    juce::Random automation (11);
    const auto result = renderWhileControlsChange (processor,
                                                   [&] (auto& buffer, auto& midi)
                                                   {
                                                       const auto& parameters = processor.getParameters();
                                                       parameters[automation.nextInt (parameters.size())]->setValueNotifyingHost (
                                                           automation.nextFloat());
                                                       processor.processBlock (buffer, midi);
                                                   });

    EXPECT_EQ (result.nonFiniteSamples, 0);
    EXPECT_GE (result.blocksRendered, 300);
}
