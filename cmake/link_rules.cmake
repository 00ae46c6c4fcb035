# What a target may link, checked on its whole link closure (its
# LINK_LIBRARIES, then every library's INTERFACE_LINK_LIBRARIES and
# LINK_LIBRARIES, all the way down):
#   kelpo_no_test_support(TARGET...)   the programs hold no test double: the
#       closure reaches no library defined in tests/support/, and no target on
#       the way compiles a source from there;
#   kelpo_forbid_links(TARGETS t... FOLDERS dir... WHY text)   the same for
#       the libraries of the given folders, e.g. a platform test that pulls in
#       no kit.
# Either stops the configure, naming the whole chain, e.g.
# "kelpo_exe -> kelpo_door -> kelpo_testsupport_kit". Called at the end of the
# top CMakeLists.txt, once every target and its links are known.

# The target names in one link list: $<LINK_ONLY:x> (a static library's
# private link) gives x; the markers that CMake puts around links made from
# another folder (::@...) and the rest of the generator expressions, which
# the programs' folders do not use for their links, are left out.
function(_kelpo_link_names out)
  set(names "")
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    if(item MATCHES "^::@" OR item MATCHES "\\$<")
      continue()
    endif()
    if(TARGET "${item}")
      get_target_property(aliased "${item}" ALIASED_TARGET)
      if(aliased)
        set(item "${aliased}")
      endif()
      list(APPEND names "${item}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Sets OUT to the first chain from TARGET to a target defined in one of
# _kelpo_forbidden (absolute folders) or, with _kelpo_forbid_sources, to a
# target compiling a source from one of them; to "" when there is none.
# _kelpo_seen carries the targets already walked.
function(_kelpo_forbidden_chain out target chain)
  get_target_property(dir "${target}" SOURCE_DIR)
  if(dir IN_LIST _kelpo_forbidden)
    set(${out} "${chain}" PARENT_SCOPE)
    return()
  endif()
  get_target_property(imported "${target}" IMPORTED)
  if(imported)  # the system's libraries (threads, GoogleTest)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  get_target_property(type "${target}" TYPE)
  if(_kelpo_forbid_sources AND NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(sources "${target}" SOURCES)
    foreach(src IN LISTS sources)
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${dir}/${src}")
      endif()
      cmake_path(NORMAL_PATH src)
      foreach(folder IN LISTS _kelpo_forbidden)
        string(FIND "${src}" "${folder}/" at)
        if(at EQUAL 0)
          set(${out} "${chain} (compiles ${src})" PARENT_SCOPE)
          return()
        endif()
      endforeach()
    endforeach()
  endif()
  set(links "")
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    if(property STREQUAL "LINK_LIBRARIES" AND type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(linked "${target}" ${property})
    if(linked)
      _kelpo_link_names(names ${linked})
      list(APPEND links ${names})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES links)
  foreach(next IN LISTS links)
    if(next IN_LIST _kelpo_seen)
      continue()
    endif()
    list(APPEND _kelpo_seen "${next}")
    set(_kelpo_seen "${_kelpo_seen}" PARENT_SCOPE)
    _kelpo_forbidden_chain(found "${next}" "${chain} -> ${next}")
    set(_kelpo_seen "${_kelpo_seen}" PARENT_SCOPE)
    if(found)
      set(${out} "${found}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Stops the configure when TARGET reaches _kelpo_forbidden; WHY leads the
# message.
function(_kelpo_check_closure target why)
  if(NOT TARGET "${target}")
    message(FATAL_ERROR "no target ${target} to check")
  endif()
  set(_kelpo_seen "${target}")
  _kelpo_forbidden_chain(chain "${target}" "${target}")
  if(chain)
    message(FATAL_ERROR "${why}: ${chain}")
  endif()
endfunction()

function(kelpo_no_test_support)
  set(_kelpo_forbidden "${CMAKE_SOURCE_DIR}/tests/support")
  set(_kelpo_forbid_sources TRUE)
  foreach(program IN LISTS ARGN)
    _kelpo_check_closure(
      "${program}" "A program links the test support, which only tests, benchmarks and fuzz targets may")
  endforeach()
endfunction()

function(kelpo_forbid_links)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "WHY" "TARGETS;FOLDERS")
  set(_kelpo_forbidden "")
  foreach(folder IN LISTS arg_FOLDERS)
    list(APPEND _kelpo_forbidden "${CMAKE_SOURCE_DIR}/${folder}")
  endforeach()
  set(_kelpo_forbid_sources FALSE)
  foreach(target IN LISTS arg_TARGETS)
    if(TARGET "${target}")  # a test that this build leaves out has nothing to check
      _kelpo_check_closure("${target}" "${arg_WHY}")
    endif()
  endforeach()
endfunction()
