#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

// The JACK library's functions that the application's JACK device uses, loaded when first asked
// for: the application runs, on ALSA, where JACK is not installed at all. The library's own
// messages go to standard error, but for those while a Probe lives: probing for a server that is
// not there is normal, not an error.
struct JackLibrary
{
    jack_client_t* (*clientOpen) (const char*, jack_options_t, jack_status_t*, ...);
    int (*clientClose) (jack_client_t*);
    int (*activate) (jack_client_t*);
    int (*deactivate) (jack_client_t*);
    jack_nframes_t (*getBufferSize) (jack_client_t*);
    jack_nframes_t (*getSampleRate) (jack_client_t*);
    void (*onInfoShutdown) (jack_client_t*, JackInfoShutdownCallback, void*);
    int (*setProcessCallback) (jack_client_t*, JackProcessCallback, void*);
    int (*setXrunCallback) (jack_client_t*, JackXRunCallback, void*);
    int (*setBufferSizeCallback) (jack_client_t*, JackBufferSizeCallback, void*);
    int (*setSampleRateCallback) (jack_client_t*, JackSampleRateCallback, void*);
    int (*setPortRegistrationCallback) (jack_client_t*, JackPortRegistrationCallback, void*);
    int (*setPortConnectCallback) (jack_client_t*, JackPortConnectCallback, void*);
    jack_port_t* (*portRegister) (jack_client_t*, const char*, const char*, unsigned long, unsigned long);
    void* (*portGetBuffer) (jack_port_t*, jack_nframes_t);
    const char* (*portName) (const jack_port_t*);
    int (*portConnectedTo) (const jack_port_t*, const char*);
    const char** (*portGetConnections) (const jack_port_t*);
    const char** (*getPorts) (jack_client_t*, const char*, const char*, unsigned long);
    int (*connect) (jack_client_t*, const char*, const char*);
    int (*disconnect) (jack_client_t*, const char*, const char*);
    void (*free) (void*);
    jack_nframes_t (*midiGetEventCount) (void*);
    int (*midiEventGet) (jack_midi_event_t*, void*, uint32_t);
    jack_transport_state_t (*transportQuery) (const jack_client_t*, jack_position_t*);
    void (*setErrorFunction) (void (*) (const char*));
    void (*setInfoFunction) (void (*) (const char*));

    // any thread. The library, or null where it cannot be loaded.
    static const JackLibrary* get();

    // Quiets the library's messages while it lives, on any thread: a look for a server.
    struct Probe
    {
        Probe() noexcept;
        ~Probe();
        Probe (const Probe&) = delete;
        Probe& operator= (const Probe&) = delete;
    };
};
