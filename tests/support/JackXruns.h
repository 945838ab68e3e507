#pragma once

#include <jack/jack.h>

#include <atomic>

// The tests' own JACK clients count the xruns the server reports (cycles some client on it
// missed): a timing test's take during which there were any is provably spoilt by the machine.
namespace JackXruns
{
inline std::atomic<int> counted { 0 };

// Before the client is activated; false if the server does not take the callback.
inline bool count (jack_client_t* client)
{
    return jack_set_xrun_callback (
               client,
               [] (void*)
               {
                   ++counted;
                   return 0;
               },
               nullptr)
           == 0;
}
} // namespace JackXruns
