# Fails when the program loads a library at start that only one of its modules should load:
# libavformat and what it pulls in come with the container-reader module, on first use.
# Run as: cmake -DPROGRAM=<path> -DMODULE=<path> -P CheckProgramLibraries.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE program RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ldd could not read ${PROGRAM}")
endif()
execute_process(COMMAND ldd ${MODULE} OUTPUT_VARIABLE module RESULT_VARIABLE failed)
if(failed OR NOT module MATCHES "libavformat")
  message(FATAL_ERROR "the module ${MODULE} does not link libavformat")
endif()
if(program MATCHES "(libav(format|codec|util)[^ ]*)")
  message(FATAL_ERROR "${PROGRAM} loads ${CMAKE_MATCH_1} at start")
endif()
