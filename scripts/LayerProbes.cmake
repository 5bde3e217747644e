# Probes of the layers (configure with -DKESTRANE_LAYER_PROBES=ON; scripts/check-layers.sh builds
# them). Each "layer_probe_<lower>_<upper>" target compiles one file with the include folders and
# flags of <lower>'s library that includes a header of <upper>: it must fail to build. The
# "layer_probe_control…" targets include headers of lower layers the same way and must build.
# None of them is part of the default build.

# A file of `lower` (built as `library` builds its own) that includes the first header of `upper`.
function(kestrane_layer_probe library lower upper)
  file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${upper}/*.h)
  list(SORT headers)
  list(GET headers 0 header)
  string(REPLACE "/" "_" lowerName "${lower}")
  string(REPLACE "/" "_" upperName "${upper}")
  string(REGEX REPLACE "^engine_" "" lowerName "${lowerName}")
  string(REGEX REPLACE "^engine_" "" upperName "${upperName}")
  set(target layer_probe_${lowerName}_${upperName})
  set(source ${PROJECT_BINARY_DIR}/layer_probes/${lower}/${target}.cpp)
  file(WRITE ${source} "// A file of ${lower} that reaches up into ${upper}.\n#include \"${header}\"\n")
  kestrane_layer_probe_target(${target} ${library} ${source})
endfunction()

# A file built as `library` builds its own that includes `headers`, which it sees: it must build.
function(kestrane_layer_probe_control target library)
  set(source ${PROJECT_BINARY_DIR}/layer_probes/${target}.cpp)
  set(text "// A file of ${library} that includes what it sees.\n")
  foreach(header ${ARGN})
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  file(WRITE ${source} "${text}")
  kestrane_layer_probe_target(${target} ${library} ${source})
endfunction()

# The probe takes the library's include folders and definitions (with those of everything it
# links) rather than linking it: a target linking one of the app's modules would first build
# everything below it, while the probe only needs to see what the library sees.
function(kestrane_layer_probe_target target library source)
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${source})
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

# lower library, its folder, upper folder
set(pairs
  "KestranePlatform platform engine/foundation"
  "KestranePlatform platform shared/suitefiles"
  "KestraneSuiteFiles shared/suitefiles shared/widgets"
  "KestraneShared shared engine/foundation"
  "KestraneEngineFoundation engine/foundation engine/cleanup"
  "KestraneEngineFoundation engine/foundation engine/privileged"
  "KestraneEngineFoundation engine/foundation engine/startup"
  "KestraneEngineFoundation engine/foundation engine/maintenance"
  "KestraneEngineMaintenance engine/maintenance engine/privileged"
  "KestraneEngineMaintenance engine/maintenance engine/startup"
  "KestraneEngineStartup engine/startup engine/privileged"
  "KestraneEngineStartup engine/startup engine/maintenance"
  "KestraneEngineProtection engine/protection engine/cleanup"
  "KestraneEngineMaintenance engine/maintenance engine/storage"
  "KestraneEngineStorage engine/storage engine/cleanup"
  "KestraneEngineStorage engine/storage engine/history"
  "KestraneEngineHistory engine/history engine/cleanup"
  "KestraneEngineProtection engine/protection engine/history"
  "KestraneEngineStorage engine/storage engine/startup"
  "KestraneEngineStorage engine/storage engine/duplicates"
  "KestraneEngineDuplicates engine/duplicates engine/cleanup"
  "KestraneEngineDuplicates engine/duplicates engine/privileged"
  "KestraneEnginePrivileged engine/privileged engine/extensions"
  "KestraneEnginePrivileged engine/privileged engine/developer"
  "KestraneEngineDeveloper engine/developer engine/junk"
  "KestraneEngineDeveloper engine/developer engine/cleanup"
  "KestraneEngineExtensions engine/extensions engine/uninstaller"
  "KestraneEngineUninstaller engine/uninstaller engine/homebrew"
  "KestraneEngineHomebrew engine/homebrew engine/developer"
  "KestraneEngineCleanup engine/cleanup engine/junk"
  "KestraneEngineCleanup engine/cleanup engine/updates"
  "KestraneEngineJunk engine/junk engine/updates"
  "KestraneEngineUpdates engine/updates engine/junk"
  "KestraneEngineUpdates engine/updates engine/cleanup"
  "KestraneEngineUninstaller engine/uninstaller engine/extensions"
  "KestraneEngineHomebrew engine/homebrew engine/uninstaller"
  "KestraneEngineProtection engine/protection engine/developer"
  "KestraneEngineUninstaller engine/uninstaller engine/protection"
  "KestraneEngineProtection engine/protection engine/monitors"
  "KestraneEngineUninstaller engine/uninstaller engine/monitors"
  "KestraneEngineMonitors engine/monitors engine/cleanup"
  "KestraneEngineMonitors engine/monitors engine/protection"
  "KestraneEngineMonitors engine/monitors engine/browsercare"
  "KestraneEngineBrowserCare engine/browsercare engine/monitors"
  # The engine and the helper do not see the app.
  "KestraneEngineJunk engine/junk app/core"
  "KestraneHelperCore helper app/core")
kestrane_layer_probe_control(layer_probe_control KestraneEngineFoundation
  engine/foundation/ScanItem.h platform/Trash.h shared/suitefiles/JsonText.h)

# The app: core, platform, kit, the screen modules side by side, shell on top.
if(TARGET KestraneAppCore)
  list(APPEND pairs "KestraneAppCore app/core app/platform")
endif()
if(TARGET KestraneShell)
  list(APPEND pairs
    "KestraneAppCore app/core app/kit"
    "KestraneAppPlatform app/platform app/kit"
    "KestraneKit app/kit app/cleanup"
    "KestraneKit app/kit app/shell"
    "KestraneCleanup app/cleanup app/storage"
    "KestraneCleanup app/cleanup app/shell"
    "KestraneExtensions app/extensions app/maintenance"
    "KestraneMaintenance app/maintenance app/uninstaller"
    "KestraneUninstaller app/uninstaller app/storage"
    "KestraneStorage app/storage app/cleanup"
    "KestraneStorage app/storage app/shell")
  kestrane_layer_probe_control(layer_probe_control_app KestraneShell
    app/storage/CloudFileTable.h app/kit/AppIcon.h app/platform/FileManager.h app/core/AreaInfo.h)
endif()

foreach(pair ${pairs})
  separate_arguments(parts UNIX_COMMAND "${pair}")
  kestrane_layer_probe(${parts})
endforeach()

# What each layer sees, for scripts/check-layers.sh: its include folders (with those of everything it
# links), one a line, and the sources it compiles (from the source root). The script reads which
# source folders their layer roots hold, and checks the includes of every header and source against
# them: a header that no source of its own folder includes is compiled only where an upper folder
# sees more, so the probes above would miss it. A source is judged by the library that compiles it
# (an executable's beside a layer's sources is none of them), a header by its folder.
get_property(layers GLOBAL PROPERTY KESTRANE_LAYERS)
foreach(library ${layers})
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/layer_probes/sees/${library}.txt
    CONTENT "$<JOIN:$<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>,\n>\n")
  get_target_property(sources ${library} SOURCES)
  get_target_property(folder ${library} SOURCE_DIR)
  set(text "")
  foreach(source ${sources})
    if(source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${source} NORMALIZE inside)
    if(inside)
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      string(APPEND text "${source}\n")
    endif()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/layer_probes/sources/${library}.txt "${text}")
endforeach()
