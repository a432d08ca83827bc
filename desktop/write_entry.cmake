# Run at install time: writes the desktop entry of QM_ENTRY_PROGRAM from its
# template QM_ENTRY_IN into the prefix's share/applications, with @EXEC@ the
# program's link in the prefix's bin/. Written straight into the prefix (and
# noted in the install manifest), so two installs into different prefixes
# never share a file of the build tree.
# The path is quoted as a desktop entry wants it: inside the quotes a double
# quote, backquote, dollar sign and backslash are escaped with a backslash,
# and then every backslash is doubled once more because the key's value is a
# string.
set(exec "${CMAKE_INSTALL_PREFIX}/bin/${QM_ENTRY_PROGRAM}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(EXEC "\"${exec}\"")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${QM_ENTRY_PROGRAM}.desktop")
message(STATUS "Installing: ${entry}")
get_filename_component(folder "${entry}" DIRECTORY)
qm_install_folder("${folder}")
configure_file("${QM_ENTRY_IN}" "${entry}" @ONLY FILE_PERMISSIONS ${QM_INSTALL_FILE_PERMISSIONS})
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
