#include "Application/JackLibrary.h"

#include <dlfcn.h>

namespace
{
template <typename Function>
bool load (void* library, Function& function, const char* name)
{
    function = reinterpret_cast<Function> (::dlsym (library, name));
    return function != nullptr;
}

JackLibrary* loadLibrary()
{
    void* library = ::dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);

    if (library == nullptr)
        return nullptr;

    static JackLibrary jack {};
    const bool complete =
        load (library, jack.clientOpen, "jack_client_open") && load (library, jack.clientClose, "jack_client_close")
        && load (library, jack.activate, "jack_activate") && load (library, jack.deactivate, "jack_deactivate")
        && load (library, jack.getBufferSize, "jack_get_buffer_size")
        && load (library, jack.getSampleRate, "jack_get_sample_rate") && load (library, jack.onShutdown, "jack_on_shutdown")
        && load (library, jack.setProcessCallback, "jack_set_process_callback")
        && load (library, jack.setXrunCallback, "jack_set_xrun_callback")
        && load (library, jack.portRegister, "jack_port_register") && load (library, jack.portGetBuffer, "jack_port_get_buffer")
        && load (library, jack.portName, "jack_port_name") && load (library, jack.getPorts, "jack_get_ports")
        && load (library, jack.connect, "jack_connect") && load (library, jack.free, "jack_free")
        && load (library, jack.midiGetEventCount, "jack_midi_get_event_count")
        && load (library, jack.midiEventGet, "jack_midi_event_get");
    return complete ? &jack : nullptr;
}
} // namespace

const JackLibrary* JackLibrary::get()
{
    static const JackLibrary* const library = loadLibrary();
    return library;
}
