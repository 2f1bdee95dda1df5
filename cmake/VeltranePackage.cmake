# The Debian package of the program and the plug-in: `cpack` in the build
# folder, after the build, writes veltrane_<version>_<arch>.deb. Its
# dependencies are read off the installed programs by dpkg-shlibdeps; the
# libraries shipped inside the plug-in bundle are the bundle's own, so they
# are looked up there (a path inside the staged tree, where dpkg-shlibdeps
# runs) and give no dependency.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrane)
set(CPACK_PACKAGE_VENDOR "Ostrim Software")
set(CPACK_PACKAGE_CONTACT "Ostrim Software")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modular software synthesizer, standalone and VST3 instrument")
set(CPACK_PACKAGE_DESCRIPTION
  "Veltrane builds sounds from patches of modules: oscillators, filters, envelopes and\n"
  "effects. It plays them as a standalone program with its own window, audio output\n"
  "and MIDI input, and inside a VST3 host as an instrument with the same engine.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  usr/${VT_INSTALL_VST3DIR}/Veltrane.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux)
include(CPack)
