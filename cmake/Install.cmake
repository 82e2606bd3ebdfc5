# What `cmake --install build --prefix P` puts below P, and the Debian package that CPack makes of
# the same (`cpack --config build/CPackConfig.cmake`): both programs, their man pages, bash and
# zsh completion, the README. The man pages are written from the programs' own --help
# (scripts/man-page.sh), so the two cannot tell different stories.
set(CMAKE_INSTALL_DOCDIR share/doc/msk)
include(GNUInstallDirs)

set(MSK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
foreach(program msk msk-updater)
  add_custom_command(
    OUTPUT ${MSK_MAN_DIR}/${program}.1 ${MSK_MAN_DIR}/${program}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MSK_MAN_DIR}
    COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/man-page.sh $<TARGET_FILE:${program}>
            ${CMAKE_SOURCE_DIR}/docs/man/${program}.1.in ${MSK_MAN_DIR}/${program}.1
    COMMAND gzip -9 -n -k -f ${MSK_MAN_DIR}/${program}.1
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/scripts/man-page.sh ${CMAKE_SOURCE_DIR}/docs/man/${program}.1.in
    VERBATIM)
  list(APPEND MSK_MAN_PAGES ${MSK_MAN_DIR}/${program}.1.gz)
endforeach()
add_custom_target(man-pages ALL DEPENDS ${MSK_MAN_PAGES})

install(TARGETS msk msk-updater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MSK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# One script completes both programs; bash looks for it under each program's name.
foreach(program msk msk-updater)
  install(FILES ${CMAKE_SOURCE_DIR}/completion/msk.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/completion/_msk DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME msk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes, tests, extracts and compares the device's update packages; runs the updater")
set(CPACK_PACKAGE_DESCRIPTION
    "msk packs, lists, tests, extracts and compares update packages as the device reads them; msk-updater runs the device updater against an emulated device in a host folder.")
set(CPACK_PACKAGE_CONTACT "msk developers")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The build keeps its debugging symbols; the package leaves them out.
set(CPACK_STRIP_FILES ON)
# The libraries the programs still load (the C and C++ runtimes), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
