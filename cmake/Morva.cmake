# Helpers shared by every folder.

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

# Every test program takes GoogleTest and the standard headers the tests use
# most from one precompiled header, built once by the first test folder (all
# test folders share their flags). clang then compiles a test source in about
# two thirds of the time; gcc gained nothing from it and goes without.
function(morva_test_pch)
  if(TARGET morva_test_pch)
    return()
  endif()
  set(main ${CMAKE_BINARY_DIR}/morva_test_pch.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "// Owns the test programs' precompiled header.\nint main() { return 0; }\n")
  add_executable(morva_test_pch ${main})
  # Not a program of the build: kept out of bin/.
  set_target_properties(morva_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_pch)
  target_link_libraries(morva_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(morva_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
    <algorithm> <cstdlib> <cstring> <filesystem> <fstream> <functional> <map> <memory> <set> <string>
    <thread> <vector>)
endfunction()

# The libraries take the standard headers they use most from one
# precompiled header (clang), built once by morva_lib_pch: every library
# folder is compiled with the same options. morva_library_pch(<dirs...>)
# gives it to every C++ library target defined under those folders.
function(morva_library_pch)
  set(main ${CMAKE_BINARY_DIR}/morva_lib_pch.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "// Owns the libraries' precompiled header.\n")
  add_library(morva_lib_pch STATIC ${main})
  target_precompile_headers(morva_lib_pch PRIVATE
    <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
    <unordered_map> <utility> <vector>)
  set(dirs ${ARGN})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" OR t STREQUAL "morva_lib_pch")
        continue()
      endif()
      get_target_property(srcs ${t} SOURCES)
      list(FILTER srcs INCLUDE REGEX "\\.cpp$")
      if(srcs)
        target_precompile_headers(${t} REUSE_FROM morva_lib_pch)
      endif()
    endforeach()
  endwhile()
endfunction()

# Tests that make network namespaces need root. Where the tests run without
# it, those tests start as root of a user namespace of their own (with a
# fresh network namespace) when the system allows one; otherwise they skip
# and say why.
set(MORVA_NETNS_LAUNCHER "")
execute_process(COMMAND id -u OUTPUT_VARIABLE morva_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT morva_uid STREQUAL "0")
  execute_process(COMMAND unshare -r -n true RESULT_VARIABLE morva_userns OUTPUT_QUIET ERROR_QUIET)
  if(morva_userns EQUAL 0)
    set(MORVA_NETNS_LAUNCHER ${CMAKE_SOURCE_DIR}/scripts/in_user_netns)
  endif()
endif()

# morva_test(<name> SOURCES <files...> LIBS <targets...> [NETNS])
# One GoogleTest executable, registered with ctest under <name>. NETNS: its
# tests make network namespaces (label "netns"; see MORVA_NETNS_LAUNCHER).
function(morva_test name)
  cmake_parse_arguments(T "NO_MAIN;NETNS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set(main GTest::gtest_main)
  if(T_NO_MAIN)
    set(main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} morva_test_support ${main} GTest::gtest GTest::gmock Threads::Threads)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    morva_test_pch()
    target_precompile_headers(${name} REUSE_FROM morva_test_pch)
  endif()
  # Each run's report (what ran, what was skipped and why) goes to
  # <build>/test-reports, which scripts/test reads. An argument, not the
  # environment: programs the test starts (itself again among them) write
  # none.
  set(report --gtest_output=xml:${CMAKE_BINARY_DIR}/test-reports/)
  if(T_NETNS)
    list(APPEND T_LABELS netns)
    add_test(NAME ${name} COMMAND ${MORVA_NETNS_LAUNCHER} $<TARGET_FILE:${name}> ${report})
  else()
    add_test(NAME ${name} COMMAND ${name} ${report})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# morva_tests_from_glob(<prefix> LIBS <targets...>)
# Every test_*.cpp of the calling folder becomes its own test executable
# <prefix>_<stem>, so suites run in parallel and folders never edit a list.
function(morva_tests_from_glob prefix)
  cmake_parse_arguments(T "" "" "LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src IN LISTS srcs)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    file(STRINGS ${src} netns REGEX "MORVA_SKIP_WITHOUT_NETNS|netns_unavailable_reason|run_in_netns")
    set(netns_option)
    if(netns)
      set(netns_option NETNS)
    endif()
    morva_test(${prefix}_${stem} SOURCES ${src} ${T_EXTRA_SOURCES} LIBS ${T_LIBS} ${netns_option})
  endforeach()
endfunction()

# morva_deliverable(<name> EXPORTS <version-script> LIBS <static libs...> [SOURCES ...])
# A shared library lib<name>.so that exports only the names in its version
# script. Static code linked into it stays private (-Bsymbolic, hidden
# visibility), so two deliverables never share that code's state.
function(morva_deliverable name)
  cmake_parse_arguments(D "" "EXPORTS" "LIBS;SOURCES" ${ARGN})
  if(NOT D_SOURCES)
    # Everything comes from the static libraries; CMake still wants a source.
    set(D_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(CONFIGURE OUTPUT ${D_SOURCES} CONTENT "// ${name}: built from its static libraries.\n")
  endif()
  add_library(${name} SHARED ${D_SOURCES})
  set(whole)
  foreach(lib IN LISTS D_LIBS)
    list(APPEND whole "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
  target_link_libraries(${name} PRIVATE ${whole} morvawin)
  target_link_options(${name} PRIVATE -Wl,--version-script=${D_EXPORTS} -Wl,-Bsymbolic)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${D_EXPORTS})
endfunction()

# morva_resource_module(<target> OUTPUT <file name> SOURCES <json files...>)
# Compiles resource sources (tools/xrs) into the resource container
# <build>/bin/<file name>, rebuilt when a source or a file it names changes.
function(morva_resource_module target)
  cmake_parse_arguments(R "" "OUTPUT" "SOURCES" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/bin/${R_OUTPUT})
  add_custom_command(
    OUTPUT ${out}
    COMMAND morva-rc -o ${out} --depfile ${CMAKE_CURRENT_BINARY_DIR}/${R_OUTPUT}.d ${R_SOURCES}
    DEPENDS morva-rc ${R_SOURCES}
    DEPFILE ${CMAKE_CURRENT_BINARY_DIR}/${R_OUTPUT}.d
    COMMENT "Compiling resources ${R_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

# $<LINK_LIBRARY:MORVA_AS_NEEDED,lib>: a shared library a program records only
# when the program uses it.
set(CMAKE_LINK_LIBRARY_USING_MORVA_AS_NEEDED "LINKER:--push-state,--as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_MORVA_AS_NEEDED_SUPPORTED TRUE)
