# Rebuilds take seconds with ccache. juce_core expands __DATE__/__TIME__, which ccache would otherwise
# treat as a reason never to reuse a cached object.
find_program(STILLMOOR_CCACHE ccache)
if(STILLMOOR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros ${STILLMOOR_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros ${STILLMOOR_CCACHE})
endif()
