# `cpack -G DEB` packs what `cmake --install` installs, under /usr: qh in
# /usr/bin, every library of the archiver in /usr/lib (where qh's RUNPATH
# $ORIGIN/../lib finds it), the man pages. The dependencies are read from
# the libraries actually linked (dpkg-shlibdeps, from dpkg-dev; CPack also
# needs the file program).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qh)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "QH developers <qh@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "command-line front end for the 7-zip32 archiver library")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "qh hands one archive command (add, delete, extract, list, test, update)
to the archiver library lib7-zip32.so, shipped with it, and prints the
library's result and report. The library reads zip, 7z, tar and the other
formats libarchive reads, and writes zip and 7z archives.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without debug information the package holds no path of the build.
set(CPACK_STRIP_FILES ON)
include(CPack)
