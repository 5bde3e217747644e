# The settings a build bakes in, in one place: the app's bundle identifier (".dev" appended in a
# development build, which the test build is), its version, the URL scheme of the deep links into the
# app, the maker's signing team and the identifier and store address of the suite's Chrome extension.
# Code reads them from one generated header, "kestrane/BuildSettings.h", through the interface library
# KestraneBuildSettings; the app's information file and desktop entry take the scheme from here too.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(kestrane_dev_default ON)
else()
  set(kestrane_dev_default OFF)
endif()
option(KESTRANE_DEV_BUILD "A development build: the bundle identifier ends in .dev" ${kestrane_dev_default})

set(KESTRANE_BUNDLE_ID "app.kestrane.Kestrane")
if(KESTRANE_DEV_BUILD)
  string(APPEND KESTRANE_BUNDLE_ID ".dev")
endif()
set(KESTRANE_VERSION "${PROJECT_VERSION}")
set(KESTRANE_URL_SCHEME "kestrane" CACHE STRING "The URL scheme of the deep links into the app")
set(KESTRANE_TEAM_ID "K7QN4XR2TB" CACHE STRING "The maker's code-signing team (ten letters and digits)")
set(KESTRANE_CHROME_EXTENSION_ID "hbkdlgmpfoecnajiphmbokdegcajlnfa" CACHE STRING
  "The suite's Chrome extension (32 letters from a to p)")
set(KESTRANE_CHROME_STORE_URL "" CACHE STRING "The Chrome extension's store page; empty: none")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
  ${PROJECT_BINARY_DIR}/generated/settings/kestrane/BuildSettings.h @ONLY)
add_library(KestraneBuildSettings INTERFACE)
target_include_directories(KestraneBuildSettings INTERFACE ${PROJECT_BINARY_DIR}/generated/settings)

# Where an installation puts the suite's programs, side by side, below the prefix: every lookup
# "beside the app" (the helper, the relay's app, the unit's client) holds there as in the build.
set(KESTRANE_PROGRAM_SUBDIR "lib/kestrane")
