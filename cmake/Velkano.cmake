# Compiler settings shared by every target of the project.

set(VELKANO_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(VELKANO_WERROR)
  list(APPEND VELKANO_WARNINGS -Werror)
endif()

if(VELKANO_SANITIZE)
  # GCC leaves float-cast-overflow out of "undefined": a double out of an integer's range (an
  # outside number like 1e300) converted without a check would go unreported.
  set(VELKANO_SANITIZER_CHECKS address,undefined,float-cast-overflow)
  set(VELKANO_SANITIZER_FLAGS -fsanitize=${VELKANO_SANITIZER_CHECKS} -fno-omit-frame-pointer
                              -fno-sanitize-recover=undefined,float-cast-overflow)
  add_compile_options(${VELKANO_SANITIZER_FLAGS})
  add_link_options(-fsanitize=${VELKANO_SANITIZER_CHECKS})
endif()

# Where the build tree lives: an executable inside it is a development run, anywhere else an
# installed build.
set(VELKANO_BUILD_TREE "${CMAKE_BINARY_DIR}")

function(velkano_target_defaults target)
  target_compile_options(${target} PRIVATE ${VELKANO_WARNINGS})
endfunction()
