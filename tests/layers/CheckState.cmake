# Fails when a file under SOURCE_DIR keeps state for the whole process outside the objects the
# program hands on: a static object in a function or class that is not const, a thread-local
# object, or an object at namespace scope that is not const. Each that stays for a reason is
# named in ALLOWED ("folder/File.cpp|text of its line"); the reasons are in the list below.
# Run as: cmake -DSOURCE_DIR=<src> [-DALLOWED=<list>] -P CheckState.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ALLOWED)
  set(ALLOWED
      # Libraries set up once for the process: gtkmm's wrappers, GStreamer (and whether it
      # could start), libav's log level.
      "platform/ImageTexture.cpp|static std::once_flag once"
      "podcast/GstMediaPlayer.cpp|static bool initialised"
      "podcast/GstMediaPlayer.cpp|static std::once_flag once"
      "podcast/module/ContainerReader.cpp|static std::once_flag quiet"
      # Files an earlier version left are removed once a run, before any store reads its own.
      "service/VLPathUtilities.cpp|static std::once_flag once"
      # The one web context of the run, made on first use and never changed, as WebKit's own
      # default context would be.
      "platform/WebContext.cpp|static WebKitWebContext* const context"
      # Tables of functions GLib takes by a pointer that is not const; never changed.
      "platform/MainQueue.cpp|GSourceFuncs belowFramesFuncs"
      "platform/MainQueue.cpp|GSourceFuncs boundFuncs"
      # Which thread is the main thread: a fact of the process, asserted from every thread.
      "platform/MainQueue.cpp|std::atomic<std::thread::id> markedMainThread"
      # A memo of local date texts per thread: it changes no answer, its key holds all the
      # answer depends on.
      "platform/Date.cpp|thread_local std::unordered_map<std::string, std::string> remembered"
      # The service address tests point at their stand-in; the program never sets it.
      "platform/AppInfo.cpp|std::mutex overrideMutex"
      "platform/AppInfo.cpp|std::optional<std::string> baseURLOverride")
endif()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.hpp
     ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.c)
list(SORT files)
set(problems)
foreach(file ${files})
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[A-Za-z_]|^[ \t]+static[ \t]|thread_local")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]*//.*$" "" code "${line}")
    string(REPLACE ";" "" text "${code}")
    string(STRIP "${text}" text)
    # Template arguments go first: the "()" of "std::function<void()>" declares no function.
    set(previous "")
    while(NOT code STREQUAL previous)
      set(previous "${code}")
      string(REGEX REPLACE "<[^<>]*>" "" code "${code}")
    endwhile()
    set(kind "")
    if(code MATCHES "(^|[^A-Za-z0-9_])thread_local[ \t]")
      set(kind "a thread-local object")
    elseif(code MATCHES "^[ \t]+static[ \t]+(.*)$")
      # A function's or a class's static; a member function is declared with its "(" before
      # any "=", "{" or ";", and one whose name is on the next line has none of them.
      set(rest "${CMAKE_MATCH_1}")
      if(NOT rest MATCHES "^(inline[ \t]+)?(constexpr|const)[ \t]" AND NOT rest MATCHES "^[^=;{]*\\("
         AND rest MATCHES "[=;{]")
        set(kind "a static object that is not const")
      endif()
    elseif(code MATCHES "^[A-Za-z_]")
      string(REGEX REPLACE "^((static|inline)[ \t]+)+" "" rest "${code}")
      if(NOT rest MATCHES "^(const|constexpr|using|typedef|namespace|class|struct|union|enum|extern|template|friend|return|static_assert|public|protected|private)([^A-Za-z0-9_]|$)"
         AND NOT rest MATCHES "operator" AND NOT rest MATCHES "^[^=;]*\\(" AND rest MATCHES "[=;]")
        set(kind "an object at namespace scope that is not const")
      endif()
    endif()
    if(kind STREQUAL "")
      continue()
    endif()
    set(allowed FALSE)
    foreach(entry IN LISTS ALLOWED)
      string(FIND "${entry}" "|" bar)
      string(SUBSTRING "${entry}" 0 ${bar} allowedFile)
      math(EXPR start "${bar} + 1")
      string(SUBSTRING "${entry}" ${start} -1 allowedText)
      string(FIND "${text}" "${allowedText}" found)
      if(allowedFile STREQUAL file AND NOT found EQUAL -1)
        set(allowed TRUE)
        break()
      endif()
    endforeach()
    if(NOT allowed)
      list(APPEND problems "src/${file}: ${kind}: ${text}")
    endif()
  endforeach()
endforeach()

if(problems)
  foreach(problem IN LISTS problems)
    message("${problem}")
  endforeach()
  list(LENGTH problems count)
  message(FATAL_ERROR "${count} object(s) keep state for the whole process: make each a member "
                      "of an object the services own and hand on")
endif()
message(STATUS "No file under ${SOURCE_DIR} keeps hidden state for the whole process")
