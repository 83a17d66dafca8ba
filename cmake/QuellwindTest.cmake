# Test executables. Each one is a single CTest test (one Wine start per executable
# under Wine). On Windows each links the string table resource, since the texts are
# loaded from the running program's resources.

if(QUELLWIND_TESTS)
  if(WIN32)
    # Debian installs GoogleTest's sources; the cross build compiles them.
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    foreach(t gtest gtest_main gmock gmock_main)
      target_compile_options(${t} PRIVATE -w)
    endforeach()
    set(QW_GTEST_LIBS gmock_main gmock gtest)
  else()
    find_package(GTest REQUIRED)
    set(QW_GTEST_LIBS GTest::gmock_main GTest::gmock GTest::gtest)
  endif()
endif()

# qw_add_test(NAME SOURCES a.cpp ... LIBS lib ... [RESOURCES file.rc] [TIMEOUT s])
function(qw_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;RESOURCES" ${ARGN})
  set(resources)
  if(WIN32)
    set(resources ${T_RESOURCES})
    if(NOT resources)
      set(resources "${CMAKE_SOURCE_DIR}/programs/windows/res/strings.rc")
      # windres's own includes are not tracked: a changed text must rebuild the table.
      set_property(SOURCE ${resources} APPEND PROPERTY OBJECT_DEPENDS
                   "${CMAKE_SOURCE_DIR}/base/StringList.inc")
    endif()
  endif()
  add_executable(${name} ${T_SOURCES} ${resources})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qw_test_support ${QW_GTEST_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
