# How the compiler and linker are driven, chosen once for the whole tree so a
# clean build on a small CI machine stays cheap as the suite grows.

# ccache, when installed. The settings travel on the command line rather than
# in the user's ccache.conf so that every clone gets them without setup:
# - the base folder is this clone, so paths inside it hash as relative paths
#   and a fresh clone in another folder hits what an earlier clone stored;
# - the working folder is left out of the hash for the same reason (it only
#   matters to debug information, which names it);
# - the sloppiness is what ccache needs to cache compiles that use a
#   precompiled header (see precompiled_headers.cmake). Header times stay
#   checked: a header saved while a compile that includes it runs would
#   otherwise store an object under the hashes of the header before the
#   save, and every clone whose header still reads that way would get it.
# The cache folder stays ccache's default, so it outlives the clone.
option(QM_CCACHE "Compile through ccache when it is installed" ON)
find_program(QM_CCACHE_PROGRAM ccache)
if(QM_CCACHE AND QM_CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros
    ${QM_CCACHE_PROGRAM})
endif()

# Debug information costs a good part of each compile and most of the disk
# of a build tree; CI never reads it. Optimisation and NDEBUG stay as the
# build type sets them, so assertions behave the same either way.
option(QM_DEBUG_INFO "Emit debug information (scripts/test turns it off on CI)" ON)
if(NOT QM_DEBUG_INFO)
  add_compile_options(-g0)
endif()

# lld, when installed, links the test programs (Qt, Tesseract, poppler, ...)
# in a fraction of the default linker's CPU time. Not mold: the version the
# distribution ships can put a thread-local variable's RELRO start on a page
# it never maps, and the program then fails to load ("cannot apply
# additional memory protection after relocation"), depending on layout
# alone. Any other value of QM_LINKER is handed to -fuse-ld as it is.
find_program(QM_LLD_PROGRAM ld.lld)
if(QM_LLD_PROGRAM)
  set(qm_default_linker lld)
else()
  set(qm_default_linker default)
endif()
set(QM_LINKER ${qm_default_linker} CACHE STRING "Linker for -fuse-ld (lld, gold, bfd) or default")
if(NOT QM_LINKER STREQUAL "default")
  add_link_options(-fuse-ld=${QM_LINKER})
endif()
