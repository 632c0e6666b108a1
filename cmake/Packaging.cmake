# The Debian package: `cpack -G DEB` in the build folder. Library dependencies are computed by
# dpkg-shlibdeps (dpkg-dev); the soundfont and the fonts are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonavire)
set(CPACK_PACKAGE_VENDOR "Sonavire")
# The application ID's domain.
set(CPACK_PACKAGE_CONTACT "Sonavire <sonavire@sonavire.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "apprendre à accorder les intervalles à l'oreille")
# The extended description below the summary, in lines of at most 80 characters, as one string:
# several would make a list, whose separator is the description's own ";".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Sonavire fait entendre une note de référence et une note aiguë désaccordée ;
on accorde la note aiguë par pas de 25, 5 ou 1 Hz jusqu'à ce que l'intervalle
sonne juste, puis le programme donne l'écart en cents et une note sur 20.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY sonavire)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont, fonts-comic-neue, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
# The package itself is built with -DSONAVIRE_DEBIAN_FLAGS=ON (cmake/DebianFlags.cmake).
include(CPack)
