# cpack -G DEB: one package "driftwell" with the three programs and the desktop files. The
# shared-library dependencies come from dpkg-shlibdeps; what it cannot see is listed here.
set(CPACK_PACKAGE_NAME "driftwell")
set(CPACK_PACKAGE_VENDOR "Orvanta")
set(CPACK_PACKAGE_CONTACT "Orvanta <driftwell@orvanta.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Viewer for the log of attached Android devices")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DRIFTWELL_HOMEPAGE_ADDRESS}")
set(CPACK_PACKAGE_DESCRIPTION
    "Driftwell lists the attached Android phones, tablets and emulators, streams a \
device's logcat and shows the records in a table coloured by level, with saved \
filters, a quick filter expression and incremental search. It reaches devices \
through the adb tool, the adb server or directly over USB. The package also \
holds driftwell-cli, the same core on a terminal, and driftwell-simdevice, a \
simulated device for trying it without a phone.")
# dpkg-shlibdeps finds the libraries (Qt 6 base, ICU, libusb, OpenSSL, the C++ runtime); the
# toolbar's symbols come from an icon theme, loaded at run time, so that one is named here. The
# adb tool is the default way to the device, but direct USB and a running adb server do without.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adwaita-icon-theme | breeze-icon-theme, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "adb, xdg-utils")

set(CPACK_GENERATOR "DEB")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
