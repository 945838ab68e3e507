/*
 * Binds the JACK functions at run time, so that the program can start without the library. The
 * first call of get does the loading and keeps its result, null included, for the life of the
 * process. The table is handed out only when each function in it was found, so callers check one
 * pointer and not the members.
 */
#include "Application/JackLibrary.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>

namespace
{
template <typename Function>
bool load (void* library, Function& function, const char* name)
{
    // dlsym gives an untyped address that takes the member's type here: the compiler cannot tell
    // when a name and a member do not match.
    function = reinterpret_cast<Function> (::dlsym (library, name));
    return function != nullptr;
}

// A count and not a flag, so that probes may overlap: with two alive, the end of one leaves 1 and
// the library stays quiet until the other ends.
std::atomic<int> probesUnderway { 0 };

// The library says on standard error what it tries and fails while it looks for a server: then it
// is quiet, and the application says itself what it found. Anything else it says is passed on.
void passOn (const char* message)
{
    if (probesUnderway.load() == 0)
        std::fprintf (stderr, "JACK: %s\n", message);
}

JackLibrary* loadLibrary()
{
    // The handle stays open, because the table's pointers are valid only while the library is
    // loaded.
    void* library = ::dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);

    if (library == nullptr)
        return nullptr;

    static JackLibrary jack {};
    // The first name not found ends the chain, and the members after it stay null.
    const bool complete =
        load (library, jack.clientOpen, "jack_client_open") && load (library, jack.clientClose, "jack_client_close")
        && load (library, jack.activate, "jack_activate") && load (library, jack.deactivate, "jack_deactivate")
        && load (library, jack.getBufferSize, "jack_get_buffer_size")
        && load (library, jack.getSampleRate, "jack_get_sample_rate")
        && load (library, jack.onInfoShutdown, "jack_on_info_shutdown")
        && load (library, jack.setProcessCallback, "jack_set_process_callback")
        && load (library, jack.setXrunCallback, "jack_set_xrun_callback")
        && load (library, jack.setBufferSizeCallback, "jack_set_buffer_size_callback")
        && load (library, jack.setSampleRateCallback, "jack_set_sample_rate_callback")
        && load (library, jack.setPortRegistrationCallback, "jack_set_port_registration_callback")
        && load (library, jack.setPortConnectCallback, "jack_set_port_connect_callback")
        && load (library, jack.portRegister, "jack_port_register") && load (library, jack.portGetBuffer, "jack_port_get_buffer")
        && load (library, jack.portName, "jack_port_name") && load (library, jack.portConnectedTo, "jack_port_connected_to")
        && load (library, jack.portGetConnections, "jack_port_get_connections") && load (library, jack.getPorts, "jack_get_ports")
        && load (library, jack.connect, "jack_connect") && load (library, jack.disconnect, "jack_disconnect")
        && load (library, jack.free, "jack_free") && load (library, jack.midiGetEventCount, "jack_midi_get_event_count")
        && load (library, jack.midiEventGet, "jack_midi_event_get") && load (library, jack.transportQuery, "jack_transport_query")
        && load (library, jack.setErrorFunction, "jack_set_error_function")
        && load (library, jack.setInfoFunction, "jack_set_info_function");

    if (! complete)
        return nullptr;

    jack.setErrorFunction (passOn);
    jack.setInfoFunction (passOn);
    return &jack;
}
} // namespace

JackLibrary::Probe::Probe() noexcept
{
    probesUnderway.fetch_add (1);
}

JackLibrary::Probe::~Probe()
{
    probesUnderway.fetch_sub (1);
}

const JackLibrary* JackLibrary::get()
{
    // The language runs this initialiser once even if several threads arrive together; the others
    // wait for it.
    static const JackLibrary* const library = loadLibrary();
    return library;
}
