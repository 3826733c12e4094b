# Rebuilds take seconds with ccache. juce_core expands __DATE__/__TIME__, which ccache would otherwise
# treat as a reason never to reuse a cached object. Paths are hashed relative to the checkout, and the
# working folder of -g builds not at all, so a fresh clone elsewhere (as CI makes) reuses the cache.
find_program(STILLMOOR_CCACHE ccache)
if(STILLMOOR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(stillmoor_ccache_env CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1)
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${stillmoor_ccache_env} ${STILLMOOR_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${stillmoor_ccache_env} ${STILLMOOR_CCACHE})
endif()
