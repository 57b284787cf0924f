# The core library's sources, for every build of it (the program's, the
# tests', the fuzz targets'): every source of a subsystem folder under
# KAVRO_ROOT/src, less the program's entry point. A new folder is added here
# once. The sequencer (src/sequence/) is a list of its own: the tests build
# it alone under ThreadSanitizer.
set(KAVRO_CORE_FOLDERS run platform text container lha image archive listing formats catalogue scan driver)
set(KAVRO_CORE_GLOBS "")
foreach(folder ${KAVRO_CORE_FOLDERS})
  list(APPEND KAVRO_CORE_GLOBS "${KAVRO_ROOT}/src/${folder}/*.cpp")
endforeach()
file(GLOB KAVRO_CORE_SOURCES CONFIGURE_DEPENDS ${KAVRO_CORE_GLOBS})
list(FILTER KAVRO_CORE_SOURCES EXCLUDE REGEX "src/driver/main\\.cpp$")
file(GLOB KAVRO_SEQUENCE_SOURCES CONFIGURE_DEPENDS "${KAVRO_ROOT}/src/sequence/*.cpp")
