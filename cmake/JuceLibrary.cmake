# The JUCE modules are compiled exactly once, into two static libraries: `va_juce_core` (no GUI code; the
# helper, which runs as root, and the core libraries link only this one) and `va_juce_gui` (the graphics, GUI,
# OpenGL, audio-format and DSP modules, linking `va_juce_core`). Every target links one of them instead of
# compiling the module sources again.
set(VA_JUCE_CORE_MODULES juce_core juce_events juce_data_structures juce_cryptography juce_audio_basics)
set(VA_JUCE_GUI_MODULES juce_graphics juce_gui_basics juce_gui_extra juce_opengl juce_audio_formats juce_dsp)

add_library(va_juce_core STATIC)
list(TRANSFORM VA_JUCE_CORE_MODULES PREPEND "juce::" OUTPUT_VARIABLE _va_juce_core_targets)
target_link_libraries(va_juce_core
  PRIVATE
    ${_va_juce_core_targets}
  PUBLIC
    juce::juce_recommended_config_flags
    CURL::libcurl
    Threads::Threads)
target_compile_definitions(va_juce_core
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_CATCH_UNHANDLED_EXCEPTIONS=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
  INTERFACE
    $<TARGET_PROPERTY:va_juce_core,COMPILE_DEFINITIONS>)
# Consumers see the module headers and the module-availability defines, but not the module sources.
target_include_directories(va_juce_core SYSTEM INTERFACE
  $<TARGET_PROPERTY:va_juce_core,INCLUDE_DIRECTORIES>)
# JUCE's own sources are not ours to keep warning-free.
target_compile_options(va_juce_core PRIVATE -w)

# The GUI modules name the core modules as their dependencies; linking them would compile the core sources a
# second time. So this library takes only each GUI module's own sources, defines and system libraries.
add_library(va_juce_gui STATIC)
target_link_libraries(va_juce_gui PUBLIC va_juce_core)
foreach(module IN LISTS VA_JUCE_GUI_MODULES)
  get_target_property(module_sources ${module} INTERFACE_SOURCES)
  target_sources(va_juce_gui PRIVATE ${module_sources})
  target_compile_definitions(va_juce_gui PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
  target_include_directories(va_juce_gui SYSTEM PUBLIC $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
  get_target_property(module_links ${module} INTERFACE_LINK_LIBRARIES)
  if(module_links)
    list(FILTER module_links EXCLUDE REGEX "^(juce::)?juce_")
    target_link_libraries(va_juce_gui PUBLIC ${module_links})
  endif()
endforeach()
target_compile_options(va_juce_gui PRIVATE -w)
set_property(TARGET va_juce_core va_juce_gui PROPERTY JOB_POOL_COMPILE va_heavy)
# Debian's JUCE builds its image and audio codecs against the system libraries (libpng, libjpeg, FLAC,
# Vorbis, Ogg) without naming them; they follow the GUI library on every link line.
pkg_check_modules(VA_JUCE_GUI_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
target_link_libraries(va_juce_gui PUBLIC PkgConfig::VA_JUCE_GUI_SYSTEM_LIBS)
