# Helpers shared by every module's CMakeLists.txt.

# Python packages are staged in the build tree exactly as a wheel lays them out,
# so tests can run with PYTHONPATH=<build>/python before anything is installed.
set(ENGINE_PYTHON_OUT ${CMAKE_BINARY_DIR}/python)
# In the wheel, the host's top-level modules (`lib`, `logger`) sit in a folder of their own
# that file_tidy_host.pth adds to the import path, so that another distribution's modules
# of the same generic names can neither overwrite nor shadow them (see host/python/file_tidy.py).
set(ENGINE_PYTHON_INSTALL_ROOT file_tidy_host)

function(engine_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A static, position-independent core library of plain C++ (no Python headers).
function(engine_core_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  engine_warnings(${target})
endfunction()

# A static, position-independent library of Python-facing code (nanobind and Python
# headers) that extension modules link; built only with the Python modules.
function(engine_python_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ENGINE_BUILD_PYTHON)
    return()
  endif()
  nanobind_build_library(nanobind-static)
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC nanobind-static ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  engine_warnings(${target})
endfunction()

# A nanobind extension module installed into the package folder DESTINATION (e.g. lib/engine).
function(engine_python_module target)
  cmake_parse_arguments(ARG "" "DESTINATION" "SOURCES;LIBS" ${ARGN})
  if(NOT ENGINE_BUILD_PYTHON)
    return()
  endif()
  nanobind_add_module(${target} NB_STATIC ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  engine_warnings(${target})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ENGINE_PYTHON_OUT}/${ARG_DESTINATION})
  install(TARGETS ${target} LIBRARY DESTINATION ${ENGINE_PYTHON_INSTALL_ROOT}/${ARG_DESTINATION})
endfunction()

# Python modules of a package (DESTINATION, e.g. lib/engine/pipeline_driver) from the current
# source folder: staged into the build tree on every build, and installed into the wheel.
function(engine_python_package destination)
  set(sources ${ARGN})
  list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(NOT ENGINE_BUILD_PYTHON)
    return()
  endif()
  install(FILES ${sources} DESTINATION ${ENGINE_PYTHON_INSTALL_ROOT}/${destination})
  string(MAKE_C_IDENTIFIER "stage_${destination}" stage_target)
  add_custom_target(${stage_target} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ENGINE_PYTHON_OUT}/${destination}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sources} ${ENGINE_PYTHON_OUT}/${destination}
    COMMENT "Staging the Python modules of ${destination}")
endfunction()

# One GoogleTest executable, registered with ctest.
function(engine_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ENGINE_BUILD_TESTS)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  engine_warnings(${target})
  add_test(NAME ${target} COMMAND ${target})
endfunction()

# Copies the host's pure-Python modules into the staged package on every build.
function(engine_stage_host_python)
  add_custom_target(stage_host_python ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory
            ${PROJECT_SOURCE_DIR}/host/python/lib ${ENGINE_PYTHON_OUT}/lib
    COMMENT "Staging host Python modules")
endfunction()
