# Installation: the program with both libraries beside it in lib/xvpalm (so the maker's libraries
# can replace ours by copying them over), a launcher in bin, a desktop entry and an icon; CPack
# makes a .deb of the same.
include(GNUInstallDirs)
set(XVPALM_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/xvpalm)

install(TARGETS XvPalm RUNTIME DESTINATION ${XVPALM_INSTALL_DIR})
foreach(target xvpalmcap xvirpalmserver)
  if(TARGET ${target})
    install(TARGETS ${target} LIBRARY DESTINATION ${XVPALM_INSTALL_DIR} NAMELINK_SKIP)
  endif()
endforeach()
# The libraries and xvpalm-sim look for the codecs and video modules beside themselves.
install(TARGETS xvpalm_imagecodecs_module xvpalm_mediaio_module LIBRARY DESTINATION ${XVPALM_INSTALL_DIR})
if(TARGET xvpalm-sim)
  install(TARGETS xvpalm-sim RUNTIME DESTINATION ${XVPALM_INSTALL_DIR})
endif()
# Launchers by relative links: the program finds its libraries through $ORIGIN, which the loader
# takes from the resolved path of the executable.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  execute_process(COMMAND \${CMAKE_COMMAND} -E create_symlink
    ../${XVPALM_INSTALL_DIR}/XvPalm \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/xvpalm\")
  execute_process(COMMAND \${CMAKE_COMMAND} -E create_symlink
    ../${XVPALM_INSTALL_DIR}/xvpalm-sim \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/xvpalm-sim\")
")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/xvpalm.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/xvpalm.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Debian's place for the package's copyright, named after the package (not the project).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xvpalm)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME xvpalm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "XvPalm developers <xvpalm@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Test and demonstration program for a palm-vein scanner")
set(CPACK_PACKAGE_DESCRIPTION
  "XvPalm opens a palm-vein scanner, shows the live image with the palm outline, enrols, verifies\n and identifies palms. It ships a simulated scanner and its own recognition engine, so it runs\n without hardware; the maker's libraries can be copied over them.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese message texts need a CJK font; Qt's xcb platform plugin comes with libqt5gui5.
# OpenCV's codecs and videoio are linked by our two modules, which dpkg-shlibdeps does see; they
# are named here as well, since nothing but a dlopen ties the modules to the rest.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-wqy-microhei, libopencv-imgcodecs${XVPALM_OPENCV_IMGCODECS_SOVERSION}, libopencv-videoio${XVPALM_OPENCV_VIDEOIO_SOVERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_without_ldconfig.cmake)
include(CPack)
