# Probes of the engine's layers (configure with -DKESTRANE_LAYER_PROBES=ON; scripts/check-layers.sh
# builds them). Each "layer_probe_<lower>_<upper>" target compiles one file with the include
# folders and flags of <lower>'s library that includes a header of <upper>: it must fail to build.
# "layer_probe_control" includes a header of a lower layer the same way and must build.
# None of them is part of the default build.

# lower library, its folder, upper folder
set(KESTRANE_LAYER_PROBE_PAIRS
  "KestranePlatform platform engine/foundation"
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
  "KestraneEngineProtection engine/protection engine/developer")

set(KESTRANE_LAYER_PROBE_TARGETS "")
foreach(pair ${KESTRANE_LAYER_PROBE_PAIRS})
  separate_arguments(parts UNIX_COMMAND "${pair}")
  list(GET parts 0 library)
  list(GET parts 1 lower)
  list(GET parts 2 upper)
  file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${upper}/*.h)
  list(SORT headers)
  list(GET headers 0 header)
  string(REPLACE "/" "_" lowerName "${lower}")
  string(REPLACE "engine_" "" lowerName "${lowerName}")
  get_filename_component(upperName "${upper}" NAME)
  set(target layer_probe_${lowerName}_${upperName})
  set(source ${PROJECT_BINARY_DIR}/layer_probes/${lower}/${target}.cpp)
  file(WRITE ${source} "// A file of ${lower} that reaches up into ${upper}.\n#include \"${header}\"\n")
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${target} PRIVATE ${library})
  list(APPEND KESTRANE_LAYER_PROBE_TARGETS ${target})
endforeach()

set(control ${PROJECT_BINARY_DIR}/layer_probes/layer_probe_control.cpp)
file(WRITE ${control} "// A file of engine/foundation that includes its own folder and the platform below.\n"
  "#include \"engine/foundation/ScanItem.h\"\n#include \"platform/Trash.h\"\n")
add_library(layer_probe_control OBJECT EXCLUDE_FROM_ALL ${control})
target_link_libraries(layer_probe_control PRIVATE KestraneEngineFoundation)

string(REPLACE ";" " " probes "${KESTRANE_LAYER_PROBE_TARGETS}")
file(WRITE ${PROJECT_BINARY_DIR}/layer_probes/targets.txt "${probes}\n")
