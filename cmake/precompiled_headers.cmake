# Precompiled headers. Most of a compile here is spent parsing the same Qt
# strings, standard library and GoogleTest headers again; each is parsed once
# per build instead, in two small host targets, and every other target reuses
# the host's header (REUSE_FROM) rather than building its own copy.
#
# No widget header goes into the shared header: engine and platform folders
# must keep failing to build when one of them includes one. Every target of the tree is compiled with the
# same flags (-fPIC from Qt, one standard, one build type), which is what
# lets gcc accept a header precompiled for another target; gcc warns
# (-Winvalid-pch) and falls back to plain parsing where it does not.
#
# A target that sets its own PRECOMPILE_HEADERS (or already reuses one), or
# whose options change gcc's predefined macros, is left alone; so is every
# target with -DQM_PCH=OFF, a build that also shows a file which forgot an
# include the precompiled header had been providing.
option(QM_PCH "Precompile the Qt string, standard library and GoogleTest headers" ON)

# Kept lean on purpose: loading a precompiled header costs time in proportion
# to its size, and gcc's grow fast (these 94 MB load in about a third of the
# time their parse takes; adding QFile, QDir and QFileInfo makes 135 MB that
# load barely faster than they parse, so those are left to the files that
# include them). Widget headers do not pay either: a header of QWidget, the
# common controls and Qt Test made a window test's compile dearer (15 CPU s
# against 11 with this one, and 13.5 with none).
set(QM_PCH_QT_HEADERS
  <algorithm> <functional> <map> <memory> <optional> <string> <utility> <vector>
  <QString> <QStringList>)
set(QM_PCH_TEST_HEADERS ${QM_PCH_QT_HEADERS} <gtest/gtest.h>)

# The hosts compile one empty file each; their flags are those of any target
# that links Qt Core (and GoogleTest).
function(qm_pch_host name)
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Host of a shared precompiled header.\n")
  endif()
  add_library(${name} STATIC ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# The targets whose usage requirements (include folders, definitions, compile
# options) reach `target`: what it links, then what those pass on publicly.
function(qm_usage_closure target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  set(seen "")
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen)
      continue()
    endif()
    # pkg-config's and OpenMP's imported targets are only visible in the
    # folder that made them; they pass nothing further on, so their name is
    # all we keep.
    if(NOT TARGET ${t})
      if(t MATCHES "^(PkgConfig|OpenMP)::")
        list(APPEND seen ${t})
      endif()
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(d ${iface})
      # Link-only entries ($<LINK_ONLY:...>) pass nothing on to the compile.
      if(TARGET ${d} OR d MATCHES "^(PkgConfig|OpenMP)::")
        list(APPEND queue ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Options that change the macros gcc predefines make a precompiled header
# built without them unusable (-fopenmp from MagickWand defines _OPENMP).
function(qm_has_macro_changing_options target closure out)
  get_target_property(options ${target} COMPILE_OPTIONS)
  foreach(t ${closure})
    set(more "")
    if(t MATCHES "^OpenMP::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    elseif(TARGET ${t})
      get_target_property(more ${t} INTERFACE_COMPILE_OPTIONS)
    elseif(t MATCHES "^PkgConfig::(.+)$")
      # pkg_check_modules keeps the module's flags in the cache.
      set(more ${${CMAKE_MATCH_1}_CFLAGS_OTHER})
    endif()
    if(more)
      list(APPEND options ${more})
    endif()
  endforeach()
  foreach(o ${options})
    if(o MATCHES "-f(openmp|sanitize)")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(qm_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    qm_targets_below(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level CMakeLists.txt, when every target
# exists, so no folder's CMakeLists.txt has to remember it.
function(qm_precompile_headers_everywhere)
  if(NOT QM_PCH)
    return()
  endif()
  qm_pch_host(qm_pch_qt Qt6::Core)
  target_precompile_headers(qm_pch_qt PRIVATE ${QM_PCH_QT_HEADERS})
  if(TARGET GTest::gtest)
    qm_pch_host(qm_pch_test Qt6::Core GTest::gtest)
    target_precompile_headers(qm_pch_test PRIVATE ${QM_PCH_TEST_HEADERS})
  endif()

  qm_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR t MATCHES "^qm_pch_")
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reused ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
      continue()
    endif()
    qm_usage_closure(${t} closure)
    qm_has_macro_changing_options(${t} "${closure}" incompatible)
    if(NOT Qt6::Core IN_LIST closure OR incompatible)
      continue()
    endif()
    if(GTest::gtest IN_LIST closure AND TARGET qm_pch_test)
      target_precompile_headers(${t} REUSE_FROM qm_pch_test)
    else()
      target_precompile_headers(${t} REUSE_FROM qm_pch_qt)
    endif()
  endforeach()
endfunction()
