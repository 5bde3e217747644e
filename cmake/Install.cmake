# The installation into the system's places and the Debian package made from it. The suite's
# programs lie side by side in lib/kestrane, with the app's resources beside the app as in the
# build; bin/kestrane is the command line's name for the app.
include(GNUInstallDirs)
# The install and the package take what the start command built (scripts/run-app.sh), not every
# target: the test suite stays out of the optimised build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(kestrane_programs ${CMAKE_INSTALL_PREFIX}/${KESTRANE_PROGRAM_SUBDIR})
set(kestrane_generated ${PROJECT_BINARY_DIR}/generated/install)

install(TARGETS Kestrane KestraneSafari KestraneWidget KestranePurge RUNTIME DESTINATION ${KESTRANE_PROGRAM_SUBDIR})
# The image codec the engine loads at its first image, found through the run path of the programs
# that link the engine. The build's run path names the build folder; an installed program names
# its own folder instead, where the codec lies beside it, so none (the root helper least of all)
# searches a folder of the build machine. Set after every program is installed; the helper's own
# rule comes from its folder, which precedes this file.
install(TARGETS KestraneImageCodec LIBRARY DESTINATION ${KESTRANE_PROGRAM_SUBDIR})
foreach(program Kestrane KestraneHelper KestraneSafari KestraneWidget KestranePurge)
  install(CODE "
    set(kestrane_program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KESTRANE_PROGRAM_SUBDIR}/$<TARGET_FILE_NAME:${program}>\")
    unset(kestrane_runpath)
    file(READ_ELF \"\${kestrane_program}\" RUNPATH kestrane_runpath)
    if(kestrane_runpath)
      file(RPATH_SET FILE \"\${kestrane_program}\" NEW_RPATH \"\$ORIGIN\")
    endif()")
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/app/resources/ DESTINATION ${KESTRANE_PROGRAM_SUBDIR}/resources)
# The app reads its information in its resources, the widget program beside itself.
install(FILES ${PROJECT_BINARY_DIR}/generated/app/Info.json DESTINATION ${KESTRANE_PROGRAM_SUBDIR}/resources)
install(FILES ${PROJECT_BINARY_DIR}/generated/app/Info.json DESTINATION ${KESTRANE_PROGRAM_SUBDIR})
file(MAKE_DIRECTORY ${kestrane_generated})
file(RELATIVE_PATH kestrane_link_target ${CMAKE_INSTALL_FULL_BINDIR} ${kestrane_programs}/Kestrane)
file(CREATE_LINK ${kestrane_link_target} ${kestrane_generated}/kestrane SYMBOLIC)
install(FILES ${kestrane_generated}/kestrane DESTINATION ${CMAKE_INSTALL_BINDIR})

# Desktop entries of the app (the handler of its links) and of the widget program.
install(FILES ${PROJECT_BINARY_DIR}/generated/app/app.kestrane.Kestrane.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(KESTRANE_PROGRAM_DIR ${kestrane_programs})
configure_file(${PROJECT_SOURCE_DIR}/widgets/app.kestrane.Kestrane.Widget.desktop.in
  ${kestrane_generated}/app.kestrane.Kestrane.Widget.desktop @ONLY)
install(FILES ${kestrane_generated}/app.kestrane.Kestrane.Widget.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The logo as the entries' icon, scalable and drawn at the sizes panels and launchers ask for.
set(kestrane_logo ${PROJECT_SOURCE_DIR}/app/resources/Brand/logo.svg)
set(kestrane_icon app.kestrane.Kestrane)
install(FILES ${kestrane_logo} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${kestrane_icon}.svg)
find_program(KESTRANE_RSVG rsvg-convert REQUIRED)
set(kestrane_pngs "")
foreach(size 16 22 24 32 48 64 128 256 512)
  set(png ${kestrane_generated}/icons/${size}/${kestrane_icon}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kestrane_generated}/icons/${size}
    COMMAND ${KESTRANE_RSVG} -w ${size} -h ${size} -o ${png} ${kestrane_logo}
    DEPENDS ${kestrane_logo} VERBATIM)
  list(APPEND kestrane_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(KestraneIcons ALL DEPENDS ${kestrane_pngs})

# The relay's manifest for Chromium and Chrome, naming the installed relay.
string(TOLOWER "${KESTRANE_BUNDLE_ID}.safari" KESTRANE_SAFARI_HOST_NAME)
set(kestrane_manifest ${kestrane_generated}/${KESTRANE_SAFARI_HOST_NAME}.json)
file(READ ${PROJECT_SOURCE_DIR}/safari/native-messaging-host.json.in kestrane_manifest_text)
string(REPLACE "$<TARGET_FILE:KestraneSafari>" "${kestrane_programs}/KestraneSafari" kestrane_manifest_text
  "${kestrane_manifest_text}")
file(WRITE ${kestrane_generated}/host.json.in "${kestrane_manifest_text}")
configure_file(${kestrane_generated}/host.json.in ${kestrane_manifest} @ONLY)
set(kestrane_conffiles "")
foreach(browser chromium opt/chrome)
  install(FILES ${kestrane_manifest} DESTINATION /etc/${browser}/native-messaging-hosts)
  string(APPEND kestrane_conffiles "/etc/${browser}/native-messaging-hosts/${KESTRANE_SAFARI_HOST_NAME}.json\n")
endforeach()
# Files under /etc belong to the administrator: an upgrade keeps a manifest they changed.
file(WRITE ${kestrane_generated}/debian/conffiles "${kestrane_conffiles}")

# The action pkexec asks the administrator about when the app registers its helper; pkexec finds
# it by the program it runs.
configure_file(${PROJECT_SOURCE_DIR}/helper/app.kestrane.Kestrane.helper.policy.in
  ${kestrane_generated}/app.kestrane.Kestrane.helper.policy @ONLY)
install(FILES ${kestrane_generated}/app.kestrane.Kestrane.helper.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

# The Debian package: the same files, its dependencies read from the libraries the programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kestrane <hallo@kestrane.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pflege und Aufräumen für den Rechner")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The helper's registration asks through pkexec; the helper itself runs under systemd. The views
# import the toolkit's QML modules at run time, which no linked library names; so are the image
# plugins that read the apps' icons (.icns) and the toolkit's German texts loaded.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec, systemd, qml6-module-qtqml, qml6-module-qtqml-models, \
qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-window, qml6-module-qtquick-layouts, \
qml6-module-qtquick-shapes, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qt5compat-graphicaleffects, qml6-module-qtcharts, \
qml6-module-qt-labs-folderlistmodel, qt6-image-formats-plugins, qt6-translations-l10n")
# Pictures of folders and file types where the desktop names no icon theme of its own; the
# toolkit's Wayland plugin,
# without which the app cannot start on a session that offers only Wayland; the desktop's virtual
# file system, through which file managers show the Trash (trash:///) that "Papierkorb öffnen" opens.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "adwaita-icon-theme, xdg-utils, qt6-wayland, gvfs")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
  ${PROJECT_SOURCE_DIR}/cmake/debian/prerm ${PROJECT_SOURCE_DIR}/cmake/debian/postrm
  ${kestrane_generated}/debian/conffiles)
# The programs go without their debug information (more than their code); it stays in the build.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
