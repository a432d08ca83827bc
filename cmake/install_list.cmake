# Run at install time as the last install rule (see the top CMakeLists.txt,
# which sets QM_INSTALL_PROGRAM_DIR and QM_BUILD_DIR before it): writes the
# list of what this install put where, under its own prefix, for
# scripts/uninstall. The build folder's install_manifest.txt holds the last
# install's only, so an install to another prefix from the same build folder
# would leave the first with no list to remove it by. The list names itself,
# so the uninstall removes it too.

# A staged install (DESTDIR) is copied to its prefix as it is: the list
# names each file where it will be, without the staging folder in front.
set(qm_install_list "${CMAKE_INSTALL_PREFIX}/${QM_INSTALL_PROGRAM_DIR}/install_manifest.txt")
set(qm_destdir "$ENV{DESTDIR}")
set(qm_listed)
foreach(qm_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES ITEMS "${qm_destdir}${qm_install_list}")
  if(NOT qm_destdir STREQUAL "")
    string(LENGTH "${qm_destdir}" qm_length)
    string(SUBSTRING "${qm_file}" 0 ${qm_length} qm_head)
    if(qm_head STREQUAL qm_destdir)
      string(SUBSTRING "${qm_file}" ${qm_length} -1 qm_file)
    endif()
  endif()
  list(APPEND qm_listed "${qm_file}")
endforeach()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${qm_destdir}${qm_install_list}")
list(JOIN qm_listed "\n" qm_install_text)
file(WRITE "${qm_destdir}${qm_install_list}" "${qm_install_text}\n")
# The uninstall trusts the list only when no other account may have
# written it.
file(CHMOD "${qm_destdir}${qm_install_list}" PERMISSIONS ${QM_INSTALL_FILE_PERMISSIONS})
message(STATUS "Installing: ${qm_destdir}${qm_install_list}")

# CMake writes the build folder's list after this. An install from a build
# folder another account installed from before (root's, into /usr/local,
# then a user's into ~/.local) may not write it; the install is whole all
# the same, and this prefix's own list above is its record: a note, not a
# failure.
set(qm_build_list "${QM_BUILD_DIR}/install_manifest.txt")
execute_process(
  COMMAND sh -c "test -w \"$1\" || { test ! -e \"$1\" && test -w \"$2\"; }" sh "${qm_build_list}" "${QM_BUILD_DIR}"
  RESULT_VARIABLE qm_build_list_writable)
if(NOT qm_build_list_writable EQUAL 0)
  # Why, as it is: the list is there and another account's, or there is
  # none and the build folder may not be written.
  if(EXISTS "${qm_build_list}")
    set(qm_why "an install by another account made it")
  else()
    set(qm_why "there is none, and this account may not write the build folder")
  endif()
  message(STATUS "Note: ${qm_build_list} cannot be written by this account (${qm_why}); this install's list is "
                 "${qm_install_list}")
  # Only that one write is left out; every other use of file() is CMake's own.
  function(file)
    if(ARGC GREATER 1 AND ARGV0 STREQUAL "WRITE" AND ARGV1 STREQUAL qm_build_list)
      return()
    endif()
    _file(${ARGV})
  endfunction()
endif()
