# What an install lays out is written by its owner alone and read by every
# account, whatever umask the installer runs under: a program folder, bin/
# or share/applications the installer's group may write would let any
# member of that group put programs of its own where every user starts them,
# and scripts/uninstall then rightly refuses to trust them. CMake gives the
# files it installs their modes and the folders it makes the default
# below; the files and folders the install's own code writes get the same
# here. Included at configure time and, by the install's code, at install
# time.

set(QM_INSTALL_FOLDER_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(QM_INSTALL_FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Makes the missing levels of `folder`, each with the folders' mode; a level
# that is already there (the prefix, a user's ~/.local/bin) is left as it
# is.
function(qm_install_folder folder)
  if(IS_DIRECTORY "${folder}")
    return()
  endif()
  get_filename_component(parent "${folder}" DIRECTORY)
  if(NOT parent STREQUAL "" AND NOT parent STREQUAL folder)
    qm_install_folder("${parent}")
  endif()
  file(MAKE_DIRECTORY "${folder}")
  file(CHMOD "${folder}" PERMISSIONS ${QM_INSTALL_FOLDER_PERMISSIONS})
endfunction()
