# Shared build helpers for Belltide's own targets.

# Warnings on and fatal for code of ours (third-party headers come in as SYSTEM).
function(belltide_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers)
  # g++ 12 at -O3 reports string copies it cannot prove apart as overlapping (false positives).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
    # ASan's instrumentation makes g++ see "maybe uninitialized" values in inlined library code
    # (std::function inside std::regex, the traced core's buffers) that are initialised.
    if(BELLTIDE_SANITIZE)
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
endfunction()

# A unit-test program built from the given sources, registered with CTest.
#   belltide_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...])
function(belltide_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT BELLTIDE_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  belltide_warnings(${T_NAME})
  # Every test stands on the test kit (testing/); the screen part is linked where it is needed.
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} belltide_testing GTest::gtest GTest::gtest_main
    Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    BELLTIDE_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    BELLTIDE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    BELLTIDE_BUILD_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_NAME}." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}")
endfunction()

# A shared library that the handset loads by device path: no "lib" prefix, ".dll" suffix.
function(belltide_device_library target output_name)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll" OUTPUT_NAME ${output_name})
  # clang links the sanitizer runtime into programs only; a fuzz build's libraries take it from
  # the program that loads them.
  if(NOT BELLTIDE_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# A device program: the host file is named like the phone's ("BelltideUtil.exe").
function(belltide_device_program target output_name)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name} SUFFIX ".exe")
endfunction()

# Every "*_test.cpp" of the calling folder becomes its own test program <prefix>_<stem>,
# linked with the given libraries. New test files need no CMake edit.
function(belltide_test_folder prefix)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(source ${sources})
    get_filename_component(stem ${source} NAME_WE)
    belltide_test(NAME ${prefix}_${stem} SOURCES ${source} LIBS ${ARGN})
  endforeach()
endfunction()

# Adds every child folder of the calling folder that has a CMakeLists.txt (bench/, fuzz/).
function(belltide_add_child_folders)
  file(GLOB children CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Embeds a fixed file version (major.minor.build.revision) into a program or library, in the
# section the handset's version reader looks for.
function(belltide_file_version target version)
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    list(LENGTH parts count)
  endwhile()
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 build)
  list(GET parts 3 revision)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_file_version.cpp)
  file(WRITE ${source}.in
"// Generated: the fixed file version of ${target}.
#include <cstdint>
namespace {
struct FixedFileInfo { uint32_t v[6]; };
[[gnu::used, gnu::section(\".handset_version\")]] const FixedFileInfo kFileVersion = {{
    0xFEEF04BDu, 0x00010000u, (${major}u << 16) | ${minor}u, (${build}u << 16) | ${revision}u,
    (${major}u << 16) | ${minor}u, (${build}u << 16) | ${revision}u}};
}  // namespace
")
  configure_file(${source}.in ${source} COPYONLY)
  target_sources(${target} PRIVATE ${source})
endfunction()
