# The JUCE modules are compiled exactly once, into the static library `va_juce`; every target of the
# project links it instead of compiling the module sources again.
add_library(va_juce STATIC)
target_link_libraries(va_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_opengl
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_dsp
    juce::juce_cryptography
  PUBLIC
    juce::juce_recommended_config_flags
    CURL::libcurl
    Threads::Threads)
target_compile_definitions(va_juce
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_CATCH_UNHANDLED_EXCEPTIONS=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
  INTERFACE
    $<TARGET_PROPERTY:va_juce,COMPILE_DEFINITIONS>)
# Consumers see the module headers and the module-availability defines, but not the module sources.
target_include_directories(va_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:va_juce,INCLUDE_DIRECTORIES>)
# JUCE's own sources are not ours to keep warning-free.
target_compile_options(va_juce PRIVATE -w)
