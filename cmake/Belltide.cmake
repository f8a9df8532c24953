# Shared build helpers for Belltide's own targets.

# The one warnings set, on every target of the tree (belltide_check_warnings proves it at the
# end of the configuration); -DBELLTIDE_WERROR=ON makes them fatal, as ./test and CI build.
# Third-party headers come in as SYSTEM and stay quiet.
function(belltide_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    -Wno-missing-field-initializers)
  if(BELLTIDE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # g++ 12 at -O3 reports string copies it cannot prove apart as overlapping (false positives).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
    # ASan's instrumentation makes g++ see "maybe uninitialized" values in inlined library code
    # (std::function inside std::regex, the traced core's buffers) that are initialised.
    if(BELLTIDE_SANITIZE)
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
  set_property(TARGET ${target} PROPERTY BELLTIDE_WARNINGS ON)
endfunction()

# Every target that compiles code, in the given folder and beneath it.
function(belltide_compiled_targets folder out)
  set(found "")
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    belltide_compiled_targets(${child} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Stops the configuration when a target was made without the warnings set.
function(belltide_check_warnings)
  belltide_compiled_targets(${CMAKE_SOURCE_DIR} targets)
  set(missing "")
  foreach(target ${targets})
    get_target_property(warned ${target} BELLTIDE_WARNINGS)
    if(NOT warned)
      list(APPEND missing ${target})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing " " names)
    message(FATAL_ERROR "These targets lack belltide_warnings(): ${names}")
  endif()
endfunction()

# Include roots. Every header is reached through a folder the build lays out for the target
# that owns it, holding links to exactly that target's headers under their spelling in the
# tree ("platform/kernel/files.h"). The PUBLIC ones go into the root the target's users see,
# the PRIVATE ones into a root only the target's own sources see, so an include of a library
# a target does not link, or of another library's internals, is not found. Links and not
# copies: an edited header is what the next build compiles, and the build notices the edit.
#   belltide_headers(target [PUBLIC a.h ...] [PRIVATE b.h ...] [PUBLIC_OTHERS])
# Names are relative to the calling folder. Every header of the folder is named by some call
# there (belltide_check_listed): a new header left out stops the configuration with its name.
# PUBLIC_OTHERS, for a folder that is one library: every header of the folder not named
# PRIVATE is public, a new one too (found again at each build, as a new header is added).
function(belltide_headers target)
  cmake_parse_arguments(H "PUBLIC_OTHERS" "" "PUBLIC;PRIVATE" ${ARGN})
  if(H_PUBLIC_OTHERS)
    file(GLOB others CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
      ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(header ${H_PUBLIC} ${H_PRIVATE})
      list(REMOVE_ITEM others ${header})
    endforeach()
    list(APPEND H_PUBLIC ${others})
  endif()
  file(RELATIVE_PATH folder ${BELLTIDE_SPELLING_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  get_target_property(type ${target} TYPE)
  foreach(scope PUBLIC PRIVATE)
    string(TOLOWER ${scope} kind)
    set(root ${CMAKE_BINARY_DIR}/include/${kind}/${target})
    file(REMOVE_RECURSE ${root})
    if(NOT H_${scope})
      continue()
    endif()
    foreach(header ${H_${scope}})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: belltide_headers(${target}) names "
          "${header}, which is not there")
      endif()
      get_filename_component(dir ${root}/${folder}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
    endforeach()
    if(type STREQUAL "INTERFACE_LIBRARY")
      if(scope STREQUAL "PRIVATE")
        message(FATAL_ERROR "${target} has no sources of its own to see PRIVATE headers")
      endif()
      target_include_directories(${target} INTERFACE ${root})
    else()
      target_include_directories(${target} ${scope} ${root})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY BELLTIDE_LISTED_HEADERS ${H_PUBLIC} ${H_PRIVATE})
  get_property(checked DIRECTORY PROPERTY BELLTIDE_HEADERS_CHECKED)
  if(NOT checked)
    set_property(DIRECTORY PROPERTY BELLTIDE_HEADERS_CHECKED ON)
    cmake_language(DEFER CALL belltide_check_listed "*.h" BELLTIDE_LISTED_HEADERS
      "a belltide_headers() call there")
  endif()
endfunction()

# A named test seam, LIBRARY_test_seam: the given internals of a library, for the tests that
# check them; only a target that links the seam by its name sees them.
#   belltide_test_seam(library internal.h ...)
function(belltide_test_seam library)
  add_library(${library}_test_seam INTERFACE)
  belltide_headers(${library}_test_seam PUBLIC ${ARGN})
  target_link_libraries(${library}_test_seam INTERFACE ${library})
endfunction()

# The headers a folder's tests share among themselves (fixtures, harnesses): every header of
# the folder's tests/ (or of bench/, faults/, fuzz/) beneath it, seen by that folder's tests
# alone. Found by a glob the build checks again, so a new one is seen without a word.
function(belltide_local_headers target)
  file(RELATIVE_PATH here ${BELLTIDE_SPELLING_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  if(here MATCHES "^(.*/tests)(/|$)")
    set(base ${CMAKE_MATCH_1})
  elseif(here MATCHES "^(bench|faults|fuzz)(/|$)")
    set(base ${CMAKE_MATCH_1})
  else()
    return()
  endif()
  string(REPLACE "/" "_" tag ${base})
  set(root ${CMAKE_BINARY_DIR}/include/local/${tag})
  get_property(laid GLOBAL PROPERTY BELLTIDE_LOCAL_${tag})
  if(NOT laid)
    set_property(GLOBAL PROPERTY BELLTIDE_LOCAL_${tag} ON)
    file(REMOVE_RECURSE ${root})
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${BELLTIDE_SPELLING_ROOT}
      ${BELLTIDE_SPELLING_ROOT}/${base}/*.h)
    foreach(header ${headers})
      get_filename_component(dir ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${BELLTIDE_SPELLING_ROOT}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
    file(MAKE_DIRECTORY ${root})
  endif()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# A unit-test program built from the given sources, registered with CTest.
#   belltide_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...])
function(belltide_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT BELLTIDE_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  belltide_warnings(${T_NAME})
  belltide_local_headers(${T_NAME})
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
  # A TIMEOUT of the test's own outlasts the one the ctest command line gives every other test.
  set(timeout)
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_NAME}." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" ${timeout})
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

# One test program <prefix>_<name> for each name, built from <name>.cpp of the calling folder.
#   belltide_test_folder(PREFIX prefix TESTS a_test b_test ... LIBS lib ... [LABELS l ...]
#                        [TIMEOUT seconds])
# A *_test.cpp of the folder that no call names stops the configuration: a test file is never
# left out without a word.
function(belltide_test_folder)
  cmake_parse_arguments(F "" "PREFIX;TIMEOUT" "TESTS;LIBS;LABELS" ${ARGN})
  if(NOT F_PREFIX OR NOT F_TESTS)
    message(FATAL_ERROR "belltide_test_folder needs PREFIX and TESTS (${CMAKE_CURRENT_SOURCE_DIR})")
  endif()
  foreach(name ${F_TESTS})
    belltide_test(NAME ${F_PREFIX}_${name} SOURCES ${name}.cpp LIBS ${F_LIBS} LABELS ${F_LABELS}
      TIMEOUT ${F_TIMEOUT})
    set_property(DIRECTORY APPEND PROPERTY BELLTIDE_LISTED_TESTS ${name}.cpp)
  endforeach()
  get_property(checked DIRECTORY PROPERTY BELLTIDE_TESTS_CHECKED)
  if(NOT checked)
    set_property(DIRECTORY PROPERTY BELLTIDE_TESTS_CHECKED ON)
    cmake_language(DEFER CALL belltide_check_listed "*_test.cpp" BELLTIDE_LISTED_TESTS)
  endif()
endfunction()

# Names the files of the calling folder that match the pattern but are not in the folder's
# list property, and stops the configuration when there are any. Only a check: what is built
# comes from the explicit lists.
function(belltide_check_listed pattern property)
  set(where "its CMakeLists.txt")
  if(ARGC GREATER 2)
    set(where "${ARGV2}")
  endif()
  file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  get_property(listed DIRECTORY PROPERTY ${property})
  if(listed)
    list(REMOVE_ITEM present ${listed})
  endif()
  if(present)
    list(JOIN present " " names)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: ${names} not listed in ${where}")
  endif()
endfunction()

# Adds the named child folders of the calling folder; a child folder with a CMakeLists.txt that
# is not named stops the configuration.
function(belltide_add_child_folders)
  foreach(child ${ARGN})
    add_subdirectory(${child})
    set_property(DIRECTORY APPEND PROPERTY BELLTIDE_LISTED_FOLDERS ${child}/CMakeLists.txt)
  endforeach()
  belltide_check_listed("*/CMakeLists.txt" BELLTIDE_LISTED_FOLDERS)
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
