# The folder check of the configure step, also run on its own by a test
# (cmake -P cmake/tests/folder_check_test.cmake).
#
# Fails on a source folder with a CMakeLists.txt that is neither one of the
# active folders nor below one. Only source folders count: hidden folders and
# build trees are skipped. A build tree is known by its CMakeCache.txt or its
# CMakeFiles folder, and nothing below a CMakeFiles folder is a source: a tree
# being configured at this moment has written try-compile projects there
# before its cache exists.
#   handset_check_folders(<source dir> <active dirs...>)
function(handset_check_folders source)
  set(active ${ARGN})
  # A new folder configures again; script mode (the test) has no configure step.
  set(depends CONFIGURE_DEPENDS)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(depends)
  endif()
  file(GLOB top LIST_DIRECTORIES true RELATIVE ${source} ${source}/*)
  foreach(t IN LISTS top)
    if(NOT IS_DIRECTORY ${source}/${t} OR t MATCHES "^[.]"
       OR EXISTS ${source}/${t}/CMakeCache.txt OR IS_DIRECTORY ${source}/${t}/CMakeFiles)
      continue()
    endif()
    file(GLOB_RECURSE found RELATIVE ${source} ${depends} ${source}/${t}/CMakeLists.txt)
    foreach(f IN LISTS found)
      if(f MATCHES "(^|/)CMakeFiles/")
        continue()
      endif()
      get_filename_component(dir ${f} DIRECTORY)
      set(known FALSE)
      foreach(a IN LISTS active)
        string(FIND "${dir}/" "${a}/" at)
        if(at EQUAL 0)
          set(known TRUE)
          break()
        endif()
      endforeach()
      if(NOT known)
        message(FATAL_ERROR "${dir} has a CMakeLists.txt but is not in HANDSET_FOLDERS (root CMakeLists.txt)")
      endif()
    endforeach()
  endforeach()
endfunction()
