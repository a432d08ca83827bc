# Unity builds. Every compile here pays a fixed price before it reaches its
# own code: the compiler's start, the precompiled header's load (about two
# CPU seconds, most of it the kernel mapping a 100 MB file) and the parse of
# the engine, window and GoogleTest headers the precompiled header leaves out.
# With a few hundred small files that price was most of a cold build. Each
# library and test program is therefore compiled in batches of QM_UNITY_BATCH
# files, one compile per batch, so the price is paid once per batch; a batch
# stays small enough to keep the cores busy and an edit cheap to rebuild.
#
# A batch is one translation unit, so two of its files may not both define a
# name that is private to a file (an anonymous namespace, `static`, a
# `using namespace` that makes a name ambiguous). The files of every target
# compile together as one batch (-DQM_UNITY_BATCH=0 shows it), so a new file
# can only clash with the files it joins: give its name a prefix of its own,
# or, where the names are fixed, list the file in qm_unity_exclude(). A file
# with compile definitions of its own is compiled alone by CMake anyway.
# -DQM_UNITY=OFF builds every file on its own, as before.
option(QM_UNITY "Compile libraries and test programs in batches of files (unity builds)" ON)
set(QM_UNITY_BATCH 8 CACHE STRING "Source files per unity batch (0: a whole target in one)")
if(QM_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QM_UNITY_BATCH})
  # gcc takes every file of a batch for a header, and warns of a test fixture
  # in an anonymous namespace as it would of one in a header (clang has no
  # such warning, and would warn of the unknown option instead).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# qm_unity_exclude(file ...): files compiled on their own, in every target of
# the calling folder that lists them.
function(qm_unity_exclude)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
