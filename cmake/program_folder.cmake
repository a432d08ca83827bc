# The one program folder. Each program finds everything it needs beside
# itself (its companions, the blank database, the Media Wizard's start-up
# files, its manual, the default settings), so the four programs and those
# files share one folder: bin/ in the build tree, and lib/quillmark-suite/
# under the install prefix, with a link per program in the prefix's bin/.
# A program reads its folder from its own executable's path, which the kernel
# gives with the links resolved, so a program started through a link still
# finds its files.

set(QM_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
set(QM_INSTALL_PROGRAM_DIR lib/quillmark-suite)

# The build's program folder says it is one: only there do the programs keep
# a user's files (the sample's Input, Output, Log and Temp, Ferrywing's
# temp.log) beside themselves. The marker is never installed, so an installed
# program folder holds programs only, even where its user may write it.
set(QM_BUILD_FOLDER_MARKER ${QM_PROGRAM_DIR}/.build-program-folder)
add_custom_command(OUTPUT ${QM_BUILD_FOLDER_MARKER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_PROGRAM_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QM_BUILD_FOLDER_MARKER}
  COMMENT "Marking the build's program folder"
  VERBATIM)
add_custom_target(qm_build_folder_marker ALL DEPENDS ${QM_BUILD_FOLDER_MARKER})

# qm_program(TARGET): the executable lands in the program folder, and is
# installed there with a relative link from bin/.
function(qm_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QM_PROGRAM_DIR})
  add_dependencies(${target} qm_build_folder_marker)
  install(TARGETS ${target} RUNTIME DESTINATION ${QM_INSTALL_PROGRAM_DIR})
  install(CODE "
    include(\"${CMAKE_SOURCE_DIR}/cmake/install_folders.cmake\")
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    qm_install_folder(\"\${bin}\")
    file(REMOVE \"\${bin}/${target}\")
    file(CREATE_LINK \"../${QM_INSTALL_PROGRAM_DIR}/${target}\" \"\${bin}/${target}\" SYMBOLIC)
    message(STATUS \"Installing: \${bin}/${target} -> ../${QM_INSTALL_PROGRAM_DIR}/${target}\")
    # Noted in install_manifest.txt like every installed file, so removing
    # what the manifest lists leaves no link behind.
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${bin}/${target}\")")
endfunction()

# qm_program_files(TARGET DEPENDED_BY PROGRAM FILES file... [DIRECTORIES dir...]):
# copies files and folders from the source tree into the program folder
# (a custom target TARGET that PROGRAM depends on, so building a program
# brings its files) and installs them beside the installed program.
function(qm_program_files target)
  cmake_parse_arguments(P "" "DEPENDED_BY" "FILES;DIRECTORIES" ${ARGN})
  set(outputs)
  foreach(file ${P_FILES})
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${QM_PROGRAM_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy ${file} ${QM_PROGRAM_DIR}/${name}
      DEPENDS ${file}
      COMMENT "Copying ${name} into the program folder"
      VERBATIM)
    list(APPEND outputs ${QM_PROGRAM_DIR}/${name})
    install(FILES ${QM_PROGRAM_DIR}/${name} DESTINATION ${QM_INSTALL_PROGRAM_DIR})
  endforeach()
  foreach(dir ${P_DIRECTORIES})
    get_filename_component(name ${dir} NAME)
    file(GLOB_RECURSE contents CONFIGURE_DEPENDS ${dir}/*)
    # A stamp stands for the copied folder, so a changed file copies it again.
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.copied
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${dir} ${QM_PROGRAM_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/${name}.copied
      DEPENDS ${contents}
      COMMENT "Copying ${name} into the program folder"
      VERBATIM)
    list(APPEND outputs ${CMAKE_CURRENT_BINARY_DIR}/${name}.copied)
    install(DIRECTORY ${QM_PROGRAM_DIR}/${name} DESTINATION ${QM_INSTALL_PROGRAM_DIR})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  if(P_DEPENDED_BY)
    add_dependencies(${P_DEPENDED_BY} ${target})
  endif()
endfunction()
