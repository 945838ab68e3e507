#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The file a render writes: a buffered stream over a new file that keeps the system's reason for
// the first failure (a full disk, a file size limit). The framework's file stream forgets it when
// a write stops short, which is how both of those first show.
class RenderOutputStream : public juce::OutputStream
{
public:
    // Creates the file, which must not exist yet.
    explicit RenderOutputStream (const juce::File& fileToCreate);
    ~RenderOutputStream() override;

    bool openedOk() const noexcept { return fd >= 0; }
    // Empty while all is well; otherwise what the system said.
    const juce::String& getError() const noexcept { return error; }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeOut (const char* data, size_t numBytes);
    void fail();

    int fd = -1;
    juce::int64 position = 0;
    std::vector<char> buffer;
    juce::String error;
};
