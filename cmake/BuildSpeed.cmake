# What keeps a cold build short on a small machine and within its memory.

# Line tables only: enough for backtraces and profiles, and a third less compile and link time than full debug
# information. (Given after CMake's own "-g", so it wins.)
add_compile_options("$<$<CONFIG:RelWithDebInfo>:-g1>")

# mold links the many test programs (each with JUCE statically) several times faster than ld.bfd.
find_program(VA_MOLD mold)
if(VA_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# The steps that take the most memory share one pool: every link, the JUCE units and the unity batches of the GUI
# test programs (cmake/Modules.cmake), each up to about 2 GiB. Sized so that the pool's jobs together stay within
# three quarters of the machine's memory, which leaves room for the light compiles beside them.
cmake_host_system_information(RESULT _va_mem_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR _va_heavy_jobs "${_va_mem_mib} * 3 / 4 / 2048")
if(_va_heavy_jobs LESS 1)
  set(_va_heavy_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS va_heavy=${_va_heavy_jobs})
set(CMAKE_JOB_POOL_LINK va_heavy)

# Sources per batch of the unity builds (cmake/Modules.cmake). The JUCE, GoogleTest, asio and JSON headers take
# more than half of a batch of eight: larger batches share them further, smaller ones rebuild less after an edit.
set(VA_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch")
# Sources whose file-local names clash with those of another source of their target.
set(VA_UNITY_SKIP
)
