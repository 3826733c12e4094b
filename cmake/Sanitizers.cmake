# STILLMOOR_SANITIZE: empty, "address" (AddressSanitizer + UndefinedBehaviorSanitizer), "thread", or
# "fuzzer" (clang only: everything instrumented for libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzz targets link libFuzzer itself, see tests/fuzz).
set(STILLMOOR_SANITIZE "" CACHE STRING "Sanitizer build: address, thread or fuzzer")

if(STILLMOOR_SANITIZE STREQUAL "address")
    # GCC leaves float-to-integer overflow out of "undefined"; a NaN or huge sample turned into an index is
    # exactly the fault a signal path can hide.
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(STILLMOOR_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(STILLMOOR_SANITIZE STREQUAL "fuzzer")
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "STILLMOOR_SANITIZE=fuzzer needs clang (CMAKE_CXX_COMPILER=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT STILLMOOR_SANITIZE STREQUAL "")
    message(FATAL_ERROR "Unknown STILLMOOR_SANITIZE value '${STILLMOOR_SANITIZE}'")
endif()

# Functions compiled for several processors are bound by ifunc resolvers, which the loader runs before the
# sanitizer runtimes are up (ThreadSanitizer crashes there). Sanitized builds keep the baseline copy only.
if(NOT STILLMOOR_SANITIZE STREQUAL "")
    add_compile_definitions(STILLMOOR_SINGLE_TARGET_BUILD=1)
endif()
