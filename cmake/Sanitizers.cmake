# Sanitizer builds, off by default; CI switches one on per build tree.
#   TESSOLARK_SANITIZE=address   AddressSanitizer with UndefinedBehaviorSanitizer
#   TESSOLARK_SANITIZE=thread    ThreadSanitizer
#   TESSOLARK_SANITIZE=realtime  RealtimeSanitizer (needs clang 20 or later)
set(TESSOLARK_SANITIZE "" CACHE STRING "Sanitizer to build with: address, thread, realtime or empty")
# Coverage for libFuzzer in every target, and the fuzz targets themselves (clang only).
option(TESSOLARK_FUZZ "Build the libFuzzer targets" OFF)

set(_tessolark_sanitizer_flags "")
if(TESSOLARK_SANITIZE STREQUAL "address")
    set(_tessolark_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(TESSOLARK_SANITIZE STREQUAL "thread")
    set(_tessolark_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(TESSOLARK_SANITIZE STREQUAL "realtime")
    # JUCE 7.0.5's AudioPluginInstance has a template constructor that newer clang rejects before
    # it is ever instantiated; parsing template bodies late lets the framework compile unchanged.
    set(_tessolark_sanitizer_flags -fsanitize=realtime -fno-omit-frame-pointer -fdelayed-template-parsing)
elseif(NOT TESSOLARK_SANITIZE STREQUAL "")
    message(FATAL_ERROR "Unknown TESSOLARK_SANITIZE value: ${TESSOLARK_SANITIZE}")
endif()

if(TESSOLARK_FUZZ)
    list(APPEND _tessolark_sanitizer_flags -fsanitize=fuzzer-no-link)
endif()

function(tessolark_apply_sanitizers target)
    if(_tessolark_sanitizer_flags)
        target_compile_options(${target} PRIVATE ${_tessolark_sanitizer_flags})
        target_link_options(${target} PRIVATE ${_tessolark_sanitizer_flags})
    endif()
endfunction()
