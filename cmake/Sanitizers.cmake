# STILLMOOR_SANITIZE: empty, "address" (AddressSanitizer + UndefinedBehaviorSanitizer) or "thread".
set(STILLMOOR_SANITIZE "" CACHE STRING "Sanitizer build: address or thread")

if(STILLMOOR_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
elseif(STILLMOOR_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT STILLMOOR_SANITIZE STREQUAL "")
    message(FATAL_ERROR "Unknown STILLMOOR_SANITIZE value '${STILLMOOR_SANITIZE}'")
endif()
