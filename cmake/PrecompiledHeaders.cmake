# Precompiled headers: most of a unit's compile time goes into parsing the standard library,
# nlohmann's JSON, GoogleTest and Qt again for every unit. Each kind of target parses them once, in
# one host target, and every target of that kind reuses the host's precompiled header. A reused
# header is only valid for units compiled with the host's code-generation flags (position-independent
# or not, sanitizers, debug level), so the kinds follow those lines:
#   engine   plain C++ (the engine, platform, shared, helper, purge, app core, benchmarks)
#   tests    engine and helper tests (GoogleTest; position-independent through the app's desktop layer)
#   qt       the app's QML modules and the app
#   views    the view tests (Qt and GoogleTest)
# A unit that cannot use the header (a host missing, a flag that differs) includes it as text and
# still compiles the same: the headers only hold what units include anyway.
option(KESTRANE_PCH "Precompile the standard and third-party headers that most units include" ON)

set(KESTRANE_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <set> <sstream> <string> <string_view> <system_error> <thread> <unordered_map>
  <utility> <variant> <vector>)
set(KESTRANE_PCH_QT
  <QObject> <QString> <QStringList> <QVariant> <QVariantMap> <QVariantList> <QUrl> <QPointer> <QTimer>
  <QCoreApplication> <QLocale> <QQmlEngine> <QQuickItem> <QtQml/qqmlregistration.h>)
set(KESTRANE_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# Makes `target` the host of `kind`'s header.
function(kestrane_pch_host target kind)
  if(NOT KESTRANE_PCH)
    return()
  endif()
  if(kind STREQUAL "engine")
    target_precompile_headers(${target} PRIVATE ${KESTRANE_PCH_STD} <nlohmann/json.hpp>)
  elseif(kind STREQUAL "tests")
    target_precompile_headers(${target} PRIVATE ${KESTRANE_PCH_STD} <nlohmann/json.hpp> ${KESTRANE_PCH_GTEST})
  elseif(kind STREQUAL "qt")
    target_precompile_headers(${target} PRIVATE ${KESTRANE_PCH_STD} ${KESTRANE_PCH_QT})
  elseif(kind STREQUAL "views")
    target_precompile_headers(${target} PRIVATE ${KESTRANE_PCH_STD} ${KESTRANE_PCH_QT} ${KESTRANE_PCH_GTEST} <QTest>
      <QSignalSpy>)
  else()
    message(FATAL_ERROR "Unknown kind of precompiled header: ${kind}")
  endif()
  set_property(GLOBAL PROPERTY KESTRANE_PCH_HOST_${kind} ${target})
endfunction()

# Lets `target` reuse the header of `kind`'s host.
function(kestrane_pch target kind)
  if(NOT KESTRANE_PCH)
    return()
  endif()
  get_property(host GLOBAL PROPERTY KESTRANE_PCH_HOST_${kind})
  if(NOT host)
    message(FATAL_ERROR "No host of the precompiled header of kind ${kind} yet for ${target}")
  endif()
  if(NOT host STREQUAL target)
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()
