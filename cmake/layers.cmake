# The layers of the build, lowest first. A library links and includes only its own layer and
# those below; the configure fails on anything else. Each entry is a layer's name and the folders
# whose libraries it holds (the longest folder that holds a library's folder wins). Every program
# (executable) is of the top layer, wherever it lives. Tests, fuzzers, benchmarks and the fakes and
# helpers under testing/ and bench/ are above every layer and are not checked themselves.
set(HANDSET_LAYERS
  common          "common"
  platform        "platform"
  services        "handset/lib5347 wlanadapter"
  supp_framework  "supplicant/framework"
  supp_certs      "supplicant/ksCert"
  supp_tls_engine "supplicant/tlsengine"
  supp_tls_layer  "supplicant/ksLib_OSSL supplicant/inc"
  # The supplicant's identities, objects and log facility, which the methods and keys build on.
  supp_objects    "supplicant/ksSupp/core supplicant/ksSupp/log"
  supp_eap        "supplicant/eap"
  supp_keys       "supplicant/keys"
  supp_core       "supplicant/ksSupp/link"
  supp_toolkit    "supplicant/ksSupp/toolkit"
  supp_daemon     "supplicant/ksSupp/daemon"
  clients         "handset/secd_common handset/secd_reqApi handset/wlanctl certenroll tools"
  ui_runtime      "handset/ui/include handset/ui/engine handset/ui/draw handset/ui/skin
                   handset/ui/keypad handset/ui/runtime handset/ui/decks handset/ui/fontdrv"
  applications    "handset/apps handset/xmlservices"
  basic           "handset/ui/basic"
  programs        "handset/ui/handsetui"
)
# Folders of tests and their helpers: a library of a layer never links or includes them.
set(HANDSET_LAYER_TEST_FOLDERS testing bench)

# Today's upward links and includes of the user interface, each "lower->upper" (targets). Only
# these may break the layers, and each is to go: an entry that no longer breaks them warns.
set(HANDSET_LAYER_EXCEPTIONS
  handset_ui_engine->handset_apps_skclog
  handset_ui_engine->handset_xmlservices
  handset_ui_draw->handset_xmlservices
  handset_ui_runtime->handset_xmlservices
  handset_xmlservices->handset_ui_basic
  handset_apps_settings->handset_ui_basic
  handset_apps_skclog->handset_ui_basic
  handset_apps_snapshot->handset_ui_basic
)

# Marks a target as a test, fuzzer or benchmark: the layer check skips it.
function(handset_layer_exempt tgt)
  set_property(TARGET ${tgt} PROPERTY HANDSET_LAYER_EXEMPT TRUE)
endfunction()

# The layer of a file or folder (absolute path, in the source or the build tree) into <out>:
# its index in HANDSET_LAYERS, "tests" for the test folders, "none" for a folder of the tree that
# no layer holds, "" outside the tree.
function(_handset_layer_of_path path out)
  string(REPLACE "${CMAKE_BINARY_DIR}/" "${CMAKE_SOURCE_DIR}/" p "${path}/")
  cmake_path(NORMAL_PATH p)
  string(FIND "${p}" "${CMAKE_SOURCE_DIR}/" at)
  if(NOT at EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "${CMAKE_SOURCE_DIR}/" n)
  string(SUBSTRING "${p}" ${n} -1 rel)
  set(best none)
  set(best_len 0)
  foreach(folder IN LISTS HANDSET_LAYER_TEST_FOLDERS)
    string(FIND "${rel}" "${folder}/" at)
    if(at EQUAL 0)
      set(${out} tests PARENT_SCOPE)
      return()
    endif()
  endforeach()
  foreach(entry IN LISTS _handset_layer_folders)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 index)
    string(FIND "${rel}" "${folder}/" at)
    string(LENGTH "${folder}" len)
    if(at EQUAL 0 AND len GREATER best_len)
      set(best ${index})
      set(best_len ${len})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

function(_handset_layer_name index out)
  if(index STREQUAL "tests")
    set(${out} "tests" PARENT_SCOPE)
  elseif(index STREQUAL "none")
    set(${out} "no layer" PARENT_SCOPE)
  else()
    math(EXPR at "${index} * 2")
    list(GET HANDSET_LAYERS ${at} name)
    set(${out} ${name} PARENT_SCOPE)
  endif()
endfunction()

# Every target of the folder and its subfolders into <out>.
function(_handset_layer_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _handset_layer_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets a link or include entry names into <out> (none for files, flags, outside targets).
function(_handset_layer_named item out)
  set(names)
  if(item MATCHES "^\\$<TARGET_PROPERTY:([^,>]+),")
    list(APPEND names ${CMAKE_MATCH_1})
  elseif(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
    list(APPEND names ${CMAKE_MATCH_1})
  elseif(item STREQUAL "5347")
    list(APPEND names lib5347)  # handset_link_lib5347 links the shared library by name
  elseif(NOT item MATCHES "[$<>:/]" AND TARGET ${item})
    list(APPEND names ${item})
  elseif(item MATCHES "::" AND NOT item MATCHES "^::@" AND TARGET ${item})
    list(APPEND names ${item})
  endif()
  set(resolved)
  foreach(n IN LISTS names)
    if(TARGET ${n})
      get_target_property(aliased ${n} ALIASED_TARGET)
      if(aliased)
        set(n ${aliased})
      endif()
      get_target_property(imported ${n} IMPORTED)
      if(NOT imported)
        list(APPEND resolved ${n})
      endif()
    endif()
  endforeach()
  set(${out} ${resolved} PARENT_SCOPE)
endfunction()

# Include directories of a property, as plain paths (build-tree genexes unwrapped, others dropped).
function(_handset_layer_dirs tgt prop out)
  get_target_property(dirs ${tgt} ${prop})
  set(plain)
  if(dirs)
    foreach(d IN LISTS dirs)
      if(d MATCHES "^\\$<BUILD_INTERFACE:(.+)>$")
        set(d ${CMAKE_MATCH_1})
      endif()
      if(NOT d MATCHES "\\$<" AND IS_ABSOLUTE "${d}")
        list(APPEND plain ${d})
      endif()
    endforeach()
  endif()
  set(${out} ${plain} PARENT_SCOPE)
endfunction()

# Records one break of the layers, unless it is a listed exception.
macro(_handset_layer_break lower upper text)
  if("${lower}->${upper}" IN_LIST HANDSET_LAYER_EXCEPTIONS)
    list(APPEND used_exceptions "${lower}->${upper}")
  else()
    list(APPEND breaks "${text}")
  endif()
endmacro()

# Walks every library's links, include directories and #include lines; fails the configure
# naming both sides of each break. Call once, after every folder is added.
function(handset_check_layers)
  set(_handset_layer_folders)
  list(LENGTH HANDSET_LAYERS n)
  math(EXPR last "${n} / 2 - 1")
  foreach(i RANGE ${last})
    math(EXPR at "${i} * 2 + 1")
    list(GET HANDSET_LAYERS ${at} folders)
    string(REGEX REPLACE "[ \t\n]+" ";" folders "${folders}")
    foreach(f IN LISTS folders)
      if(f)
        if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${f})
          message(WARNING "cmake/layers.cmake: ${f} is no folder any more: remove it")
        endif()
        list(APPEND _handset_layer_folders "${f}=${i}")
      endif()
    endforeach()
  endforeach()
  set(top ${last})

  # Each checked target's layer.
  _handset_layer_targets(${CMAKE_SOURCE_DIR} all)
  set(checked)
  set(unplaced)
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    get_target_property(exempt ${t} HANDSET_LAYER_EXEMPT)
    if(type STREQUAL "UTILITY" OR exempt)
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    _handset_layer_of_path(${dir} layer)
    if(layer STREQUAL "tests")
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(layer ${top})
    elseif(layer STREQUAL "none")
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
      list(APPEND unplaced "${t} (${rel})")
      continue()
    endif()
    set(layer_of_${t} ${layer})
    list(APPEND checked ${t})
  endforeach()
  if(unplaced)
    list(JOIN unplaced ", " text)
    message(FATAL_ERROR "cmake/layers.cmake: no layer holds the folder of ${text}")
  endif()

  set(breaks)
  set(used_exceptions)
  # The layer a target has, or "tests" for a test helper: into <layer_var>.
  macro(_target_layer other layer_var)
    if(DEFINED layer_of_${other})
      set(${layer_var} ${layer_of_${other}})
    else()
      get_target_property(_odir ${other} SOURCE_DIR)
      _handset_layer_of_path(${_odir} ${layer_var})
      get_target_property(_oex ${other} HANDSET_LAYER_EXEMPT)
      if(_oex)
        set(${layer_var} tests)
      endif()
    endif()
  endmacro()
  macro(_check_above t layer other layer_other what)
    if("${layer_other}" STREQUAL "tests" OR "${layer_other}" STREQUAL "none" OR
       "${layer_other}" GREATER "${layer}")
      _handset_layer_name(${layer} lname)
      _handset_layer_name(${layer_other} oname)
      _handset_layer_break(${t} ${other}
        "${t} (${lname}) ${what} ${other} (${oname})")
    endif()
  endmacro()

  # Links, and include directories and the targets they name.
  foreach(t IN LISTS checked)
    set(layer ${layer_of_${t}})
    set(items)
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INCLUDE_DIRECTORIES
                 INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(v ${t} ${prop})
      if(v)
        list(APPEND items ${v})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES items)
    foreach(item IN LISTS items)
      _handset_layer_named("${item}" named)
      foreach(other IN LISTS named)
        if(NOT other STREQUAL t)
          _target_layer(${other} lo)
          _check_above(${t} ${layer} ${other} "${lo}" "links")
        endif()
      endforeach()
    endforeach()
    foreach(prop INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      _handset_layer_dirs(${t} ${prop} dirs)
      foreach(d IN LISTS dirs)
        _handset_layer_of_path(${d} ld)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
        _check_above(${t} ${layer} "${rel}" "${ld}" "has on its include path the folder")
      endforeach()
    endforeach()
  endforeach()

  # Which layer and library offer each header on their public include path: the lowest wins.
  foreach(t IN LISTS checked)
    _handset_layer_dirs(${t} INTERFACE_INCLUDE_DIRECTORIES dirs)
    foreach(d IN LISTS dirs)
      if(NOT IS_DIRECTORY ${d})
        continue()
      endif()
      _handset_layer_of_path(${d} ld)
      if(NOT ld MATCHES "^[0-9]+$")
        continue()
      endif()
      file(GLOB_RECURSE found RELATIVE ${d} ${d}/*.h ${d}/*.hpp)
      foreach(h IN LISTS found)
        if(NOT DEFINED hdr_layer_${h} OR ld LESS hdr_layer_${h})
          set(hdr_layer_${h} ${ld})
          set(hdr_owner_${h} ${t})
        endif()
      endforeach()
    endforeach()
  endforeach()

  # The #include lines of every library's sources and of the headers in its own folders.
  foreach(t IN LISTS checked)
    set(layer ${layer_of_${t}})
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    set(files)
    if(sources)
      foreach(s IN LISTS sources)
        if(s MATCHES "\\$<")
          continue()
        endif()
        if(NOT IS_ABSOLUTE "${s}")
          set(s ${dir}/${s})
        endif()
        list(APPEND files ${s})
      endforeach()
    endif()
    _handset_layer_dirs(${t} INCLUDE_DIRECTORIES own_dirs)
    foreach(d IN LISTS own_dirs)
      _handset_layer_of_path(${d} ld)
      if(ld STREQUAL layer AND IS_DIRECTORY ${d})
        file(GLOB_RECURSE hs ${d}/*.h ${d}/*.hpp)
        list(APPEND files ${hs})
      endif()
    endforeach()
    foreach(f IN LISTS files)
      if(seen_${f} OR NOT EXISTS ${f} OR NOT f MATCHES "\\.(c|cc|cpp|h|hpp|inc)$")
        continue()
      endif()
      set(seen_${f} TRUE)
      file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
      get_filename_component(fdir ${f} DIRECTORY)
      foreach(line IN LISTS lines)
        if(NOT line MATCHES "include[ \t]*[\"<]([^\">]+)[\">]")
          continue()
        endif()
        set(inc ${CMAKE_MATCH_1})
        # A header offered at this layer or below is fine. Beside the file or on the library's
        # own path (whose folders are checked above) it is the library's own business.
        set(higher FALSE)
        if(DEFINED hdr_layer_${inc})
          if(NOT hdr_layer_${inc} GREATER layer)
            continue()
          endif()
          set(higher TRUE)
        elseif(NOT inc MATCHES "^[.][.]?/")
          continue()
        endif()
        set(local "")
        if(EXISTS ${fdir}/${inc})
          set(local ${fdir}/${inc})
        else()
          foreach(d IN LISTS own_dirs)
            if(EXISTS ${d}/${inc})
              set(local ${d}/${inc})
              break()
            endif()
          endforeach()
        endif()
        if(local)
          _handset_layer_of_path(${local} li)
          if(li STREQUAL "tests" OR li STREQUAL "none" OR "${li}" GREATER "${layer}")
            file(RELATIVE_PATH rf ${CMAKE_SOURCE_DIR} ${f})
            file(RELATIVE_PATH rl ${CMAKE_SOURCE_DIR} ${local})
            _handset_layer_name(${layer} lname)
            _handset_layer_name(${li} oname)
            _handset_layer_break(${t} ${rl}
              "${t} (${lname}): ${rf} includes ${rl} (${oname})")
          endif()
        elseif(higher)
          file(RELATIVE_PATH rf ${CMAKE_SOURCE_DIR} ${f})
          set(owner ${hdr_owner_${inc}})
          _handset_layer_name(${layer} lname)
          _handset_layer_name(${hdr_layer_${inc}} oname)
          _handset_layer_break(${t} ${owner}
            "${t} (${lname}): ${rf} includes \"${inc}\" of ${owner} (${oname})")
        endif()
      endforeach()
    endforeach()
  endforeach()

  foreach(e IN LISTS HANDSET_LAYER_EXCEPTIONS)
    if(NOT e IN_LIST used_exceptions)
      message(WARNING "HANDSET_LAYER_EXCEPTIONS (cmake/layers.cmake): ${e} breaks no layer any "
                      "more: remove it")
    endif()
  endforeach()
  if(breaks)
    list(REMOVE_DUPLICATES breaks)
    list(JOIN breaks "\n  " text)
    message(FATAL_ERROR "A library links or includes only its own layer and those below "
                        "(cmake/layers.cmake); these do not:\n  ${text}")
  endif()
endfunction()
