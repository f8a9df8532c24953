# The installable packages: build/package/Belltide/ (what the phone installs together) and
# build/package/Other/ (a second client for tests, so two clients can share one handset).
set(BELLTIDE_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

function(belltide_add_package name)
  cmake_parse_arguments(P "" "" "FILES;DEPENDS" ${ARGN})
  set(folder ${BELLTIDE_PACKAGE_DIR}/${name})
  set(commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder} COMMAND ${CMAKE_COMMAND} -E make_directory ${folder})
  # FILES is a list of source=destination-name pairs.
  foreach(pair ${P_FILES})
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 source)
    list(GET parts 1 destination)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${source} ${folder}/${destination})
  endforeach()
  add_custom_target(package_${name} ALL ${commands} DEPENDS ${P_DEPENDS} VERBATIM)
endfunction()

set(_resources ${CMAKE_SOURCE_DIR}/Belltide/resources)
set(_belltide_files
  $<TARGET_FILE:belltide_engine>=Belltide.dll
  $<TARGET_FILE:BelltideUtil>=BelltideUtil.exe
  $<TARGET_FILE:TickworkCheck>=TickworkCheck.exe
  $<TARGET_FILE:TickworkSetup>=TickworkSetup.dll)
set(_belltide_depends belltide_engine BelltideUtil TickworkCheck TickworkSetup)
if(NOT TARGET BelltidePlaceholder)
  # Packages built without the screen carry this in place of the application.
  add_executable(BelltidePlaceholder ${CMAKE_SOURCE_DIR}/cmake/placeholder_app.cpp)
  set_target_properties(BelltidePlaceholder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  belltide_warnings(BelltidePlaceholder)
endif()
if(TARGET Belltide)
  list(APPEND _belltide_files $<TARGET_FILE:Belltide>=Belltide.exe
    $<TARGET_FILE:BelltideUI>=BelltideUI.dll)
  list(APPEND _belltide_depends Belltide BelltideUI)
else()
  list(APPEND _belltide_files $<TARGET_FILE:BelltidePlaceholder>=Belltide.exe)
  list(APPEND _belltide_depends BelltidePlaceholder)
endif()
foreach(resource local.dat help.html hilfe.html)
  list(APPEND _belltide_files ${_resources}/${resource}=${resource})
endforeach()
belltide_add_package(Belltide FILES ${_belltide_files} DEPENDS ${_belltide_depends})

# The switcher loads "Belltide.dll" from its own folder, so the second client carries the
# engine under that name too; the engine names everything after its folder, not its file.
belltide_add_package(Other
  FILES $<TARGET_FILE:belltide_engine>=Other.dll $<TARGET_FILE:belltide_engine>=Belltide.dll
        $<TARGET_FILE:BelltideUtil>=OtherUtil.exe $<TARGET_FILE:TickworkCheck>=TickworkCheck.exe
        $<TARGET_FILE:TickworkSetup>=TickworkSetup.dll
  DEPENDS belltide_engine BelltideUtil TickworkCheck TickworkSetup)
