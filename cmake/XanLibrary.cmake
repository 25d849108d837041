# Targets of the project's layers. Headers are included as "folder/file.h".
# A folder's headers are seen through a directory of the build tree that
# holds a link to that folder alone, which the folder's target exposes; so a
# target sees its own headers and those of the targets it links (the layers
# below it), and an include of a higher layer does not compile.

# Exposes the current source folder's headers through `target` (PUBLIC, or
# INTERFACE for an interface library).
function(xan_expose_folder target scope)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(visible ${CMAKE_BINARY_DIR}/visible/${folder})
  file(MAKE_DIRECTORY ${visible})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${visible}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${visible})
endfunction()

# One static library per layer folder, from every .cc file in it.
function(xan_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_library(${name} STATIC ${sources})
  xan_expose_folder(${name} PUBLIC)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# One GoogleTest executable per tests/<folder>.
function(xan_test_suite name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} xan_test_support GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
