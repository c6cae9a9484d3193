# Fails when a file under SOURCE_DIR guards a callback by hand: a lambda that captures `this`
# beside a lifetime token and tests the token as a condition
# (`[this, alive] { if (alive.lock()) ... }`, `!alive.expired()`).
# platform::guarded (platform/Guarded.h) is the one form: it cannot forget the test, nor use
# `this` before it.
# Run as: cmake -DSOURCE_DIR=<src> -P CheckGuards.cmake
cmake_minimum_required(VERSION 3.25)

# How far past its capture list a lambda's test of its token is looked for.
set(body_reach 400)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.hpp
     ${SOURCE_DIR}/*.cpp)
list(SORT files)
set(problems)
foreach(file ${files})
  file(READ ${SOURCE_DIR}/${file} content)
  # A capture list with `this` among its items; it holds no bracket, brace or semicolon.
  set(capture "\\[([^][;{}]*[ ,\n\t])?this([ ,\n\t][^][;{}]*)?\\]")
  string(REGEX MATCHALL "${capture}" captures "${content}")
  set(rest "${content}")
  set(skipped 0)
  foreach(list_text IN LISTS captures)
    string(FIND "${rest}" "${list_text}" at)
    string(LENGTH "${list_text}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} ${body_reach} body)
    # The line is the one the capture list starts on.
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(REGEX MATCHALL "\n" newlines "${before}")
    list(LENGTH newlines count)
    math(EXPR line "${skipped} + ${count} + 1")
    string(REGEX MATCHALL "\n" newlines "${list_text}")
    list(LENGTH newlines within)
    math(EXPR skipped "${skipped} + ${count} + ${within}")
    string(SUBSTRING "${rest}" ${after} -1 rest)

    string(REGEX REPLACE "^\\[|\\]$" "" items "${list_text}")
    string(REPLACE "," ";" items "${items}")
    foreach(item IN LISTS items)
      string(REGEX REPLACE "^[ \n\t&]*([A-Za-z_][A-Za-z0-9_]*).*$" "\\1" name "${item}")
      if(name STREQUAL "this" OR NOT name MATCHES "^[A-Za-z_]")
        continue()
      endif()
      # The token tested as a condition; one locked into a pointer the lambda then uses instead
      # of `this` is no guard of `this`.
      if(body MATCHES "(\\(|!|&&|\\|\\|)[ \t\n]*${name}[ \t]*\\.[ \t]*(lock|expired)[ \t]*\\(")
        list(APPEND problems
             "src/${file}:${line}: guards `this` by hand with \"${name}\", where platform::guarded belongs")
      endif()
    endforeach()
  endforeach()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/CheckReport.cmake)
fail_on_problems("callback(s) guard their owner by hand" ${problems})
message(STATUS "Every callback under ${SOURCE_DIR} that outlives its owner goes through platform::guarded")
