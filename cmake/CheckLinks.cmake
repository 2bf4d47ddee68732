# Every configuration of the project (the test command's, the run command's with the tests off, the
# benchmarks') must build from a clean tree. CMake takes a link item that names no target for a
# system library and passes it to the linker as -l<name>, so a tool that links a library of ours
# that only another configuration defines (the tests' support libraries, say) configures without a
# word and stops only at its link, in that configuration alone. This check turns that into a
# configure error in every configuration: a link item spelled like a library of ours must name a
# target that this configuration defines.

# The targets defined in `dir` and every folder below it, into `out`.
function(_velkano_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _velkano_targets_below("${sub}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The link items of ours in `items` (plain names and those inside generator expressions such as
# $<LINK_ONLY:name>) that name no target, into `out`.
function(_velkano_missing_link_targets items out)
  set(missing)
  foreach(item IN LISTS items)
    string(REGEX REPLACE "[^A-Za-z0-9_]+" ";" words "${item}")
    foreach(word IN LISTS words)
      if(word MATCHES "^velkano_" AND NOT TARGET "${word}")
        list(APPEND missing "${word}")
      endif()
    endforeach()
  endforeach()
  set(${out} ${missing} PARENT_SCOPE)
endfunction()

function(velkano_check_links)
  _velkano_targets_below("${PROJECT_SOURCE_DIR}" targets)
  set(errors)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    set(properties INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND properties LINK_LIBRARIES)
    endif()
    foreach(property IN LISTS properties)
      get_target_property(items ${target} ${property})
      if(NOT items)
        continue()
      endif()
      _velkano_missing_link_targets("${items}" missing)
      foreach(name IN LISTS missing)
        list(APPEND errors "  ${target} links ${name}, which this configuration does not build")
      endforeach()
    endforeach()
  endforeach()
  if(errors)
    list(REMOVE_DUPLICATES errors)
    list(JOIN errors "\n" text)
    message(FATAL_ERROR "Links to libraries this configuration does not define (tests ${VELKANO_BUILD_TESTS}, "
                        "benchmarks ${VELKANO_BUILD_BENCH}, tools ${VELKANO_BUILD_TOOLS}):\n${text}\n"
                        "Build such a target only where its library is built, or build the library for it.")
  endif()
endfunction()
