# Installing on Linux: `cmake --install` and CPack's Debian package (cpack -G DEB). The bundle goes under
# lib/tavrin/Tavrin.app in the layout the application looks itself up in (the updater's module in its
# Contents/PlugIns, a private folder the application loads it from by its own path), tavrinctl into bin, and the desktop's
# files, written by tavrin-desktop-files (the application's own writers) for the installed paths, into their
# freedesktop folders. The login item goes to /etc/xdg/autostart, where "Open at login" off is the user's
# Hidden=true entry over it.

# The installed paths written into the desktop files; a package installs under /usr.
set(TAVRIN_INSTALL_ROOT "/usr" CACHE STRING "Prefix the desktop files name (the package's, /usr)")
# Who answers for the package; a release build sets its own.
set(TAVRIN_PACKAGE_MAINTAINER "Tavrin developers <tavrin@velmar.com>" CACHE STRING "The package's Maintainer")
set(tavrin_lib "lib/tavrin")
set(tavrin_contents "${tavrin_lib}/Tavrin.app/Contents")
set(tavrin_installed_app "${TAVRIN_INSTALL_ROOT}/${tavrin_contents}/MacOS/Tavrin")
set(tavrin_installed_watchdog "${TAVRIN_INSTALL_ROOT}/${tavrin_contents}/MacOS/TavrinWatchdog")
set(tavrin_installed_ctl "${TAVRIN_INSTALL_ROOT}/bin/tavrinctl")

set(tavrin_pkg "${CMAKE_BINARY_DIR}/package")
set(tavrin_pkg_files "")
foreach(entry
        "menu|applications/com.velmar.tavrin.desktop"
        "url|applications/com.velmar.tavrin-url.desktop"
        "login|autostart/com.velmar.tavrin.desktop"
        "unit|systemd/com.velmar.tavrin.agent.service"
        "bus|dbus-1/com.velmar.Tavrin1.service")
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 kind)
    list(GET parts 1 file)
    get_filename_component(dir "${tavrin_pkg}/${file}" DIRECTORY)
    add_custom_command(OUTPUT "${tavrin_pkg}/${file}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
        COMMAND sh -c "\"$0\" \"$1\" --app \"$2\" --ctl \"$3\" --watchdog \"$4\" > \"$5\""
            "$<TARGET_FILE:tavrin-desktop-files>" ${kind} "${tavrin_installed_app}" "${tavrin_installed_ctl}"
            "${tavrin_installed_watchdog}" "${tavrin_pkg}/${file}"
        DEPENDS tavrin-desktop-files VERBATIM)
    list(APPEND tavrin_pkg_files "${tavrin_pkg}/${file}")
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/resources/linux/com.velmar.tavrin.metainfo.xml"
    "${tavrin_pkg}/com.velmar.tavrin.metainfo.xml" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/resources/linux/tavrinctl.1" "${tavrin_pkg}/tavrinctl.1" @ONLY)
file(WRITE "${tavrin_pkg}/changelog"
    "tavrin (${PROJECT_VERSION}-1) unstable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n"
    " -- ${TAVRIN_PACKAGE_MAINTAINER}  Mon, 21 Dec 2026 00:00:00 +0000\n")
# Debian keeps manual pages and changelogs compressed, reproducibly (no name, no time in the header).
foreach(doc tavrinctl.1 changelog)
    add_custom_command(OUTPUT "${tavrin_pkg}/${doc}.gz"
        COMMAND gzip -9 -n -c "${tavrin_pkg}/${doc}" > "${tavrin_pkg}/${doc}.gz"
        DEPENDS "${tavrin_pkg}/${doc}" VERBATIM)
    list(APPEND tavrin_pkg_files "${tavrin_pkg}/${doc}.gz")
endforeach()
file(WRITE "${tavrin_pkg}/conffiles" "/etc/xdg/autostart/com.velmar.tavrin.desktop\n")
add_custom_target(tavrin_package_files ALL DEPENDS ${tavrin_pkg_files})

# The installed programs resolve every symbol at start and keep their relocations read-only, as Debian builds do.
foreach(target Tavrin TavrinWatchdog tavrinctl tavrin_updatekit_module)
    target_link_options(${target} PRIVATE "LINKER:-z,relro,-z,now")
endforeach()

install(TARGETS Tavrin TavrinWatchdog RUNTIME DESTINATION "${tavrin_contents}/MacOS")
install(TARGETS tavrin_updatekit_module LIBRARY DESTINATION "${tavrin_contents}/PlugIns")
install(FILES "${TAVRIN_BUNDLE_DIR}/Contents/Info.plist" DESTINATION "${tavrin_contents}")
install(DIRECTORY "${TAVRIN_BUNDLE_RESOURCES_DIR}/" DESTINATION "${tavrin_contents}/Resources")
install(TARGETS tavrinctl RUNTIME DESTINATION bin)
install(FILES "${tavrin_pkg}/applications/com.velmar.tavrin.desktop"
    "${tavrin_pkg}/applications/com.velmar.tavrin-url.desktop" DESTINATION share/applications)
install(FILES "${tavrin_pkg}/autostart/com.velmar.tavrin.desktop" DESTINATION /etc/xdg/autostart)
install(FILES "${tavrin_pkg}/systemd/com.velmar.tavrin.agent.service" DESTINATION lib/systemd/user)
install(FILES "${tavrin_pkg}/dbus-1/com.velmar.Tavrin1.service" DESTINATION share/dbus-1/services)
install(FILES "${PROJECT_SOURCE_DIR}/resources/linux/com.velmar.Tavrin1.xml" DESTINATION share/dbus-1/interfaces)
install(DIRECTORY "${TAVRIN_ICON_ROOT}" DESTINATION share/icons)
install(FILES "${tavrin_pkg}/com.velmar.tavrin.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${tavrin_pkg}/tavrinctl.1.gz" DESTINATION share/man/man1)
install(FILES "${PROJECT_SOURCE_DIR}/resources/linux/package/copyright" DESTINATION share/doc/tavrin)
install(FILES "${tavrin_pkg}/changelog.gz" DESTINATION share/doc/tavrin RENAME changelog.Debian.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VENDOR Velmar)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${TAVRIN_INSTALL_ROOT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep the laptop awake with the lid closed")
# CPack puts the summary first and indents these lines, a blank one becoming the paragraph mark.
set(CPACK_PACKAGE_DESCRIPTION "Tavrin is a tray application that keeps a laptop running with its lid
closed, so that long work (builds, downloads, AI agents) goes on while you
walk away. Arm it from its menu, a right click, a keyboard shortcut, the
tavrinctl command or a tavrin:// link.

While armed it holds logind's lid-switch lock; it disarms when the lid
opens, when the battery runs low (if asked to) and when it cannot keep the
lock. The lock ends with the program, so a crash never leaves the lid switch
disabled.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links come from dpkg-shlibdeps; what it needs beside them at run time is named here: logind
# (systemd) for the locks and a session bus for automation.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd, default-dbus-session-bus | dbus-session-bus")
# Reached at run time rather than linked: UPower for the battery, Qt's Wayland platform for Wayland sessions. (The
# walkthrough's clips are decoded by linked libraries, which the shared-library dependencies name.)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "upower, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${tavrin_pkg}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Stripped binaries; the debug symbols stay in the build tree.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
