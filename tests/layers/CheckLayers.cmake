# Fails when a file under SOURCE_DIR includes a header of a layer it may not reach:
#   platform <- service <- storage, podcast <- timeline
#   <- reader/settings/writing/conversation/highlights <- mainwindow <- app
# and the core part of platform (and the service and storage layers on it) may include neither
# the headers of platform's UI part, named by UI_HEADERS ("platform/Assets.h;..."), nor those
# of GTK, libadwaita or WebKit.
# It also fails on a bare GLib timer or idle callback outside the timer wrappers: every timer is a
# platform::TimerHandle its owner keeps, so none outlives its owner. And on gtkmm's getters of an
# application's windows, which add a reference nobody drops (platform::activeWindow instead).
# Run as: cmake -DSOURCE_DIR=<src> -DUI_HEADERS=<list> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)

set(reach_platform platform)
set(reach_service ${reach_platform} service)
set(reach_storage ${reach_service} storage)
set(reach_podcast ${reach_service} podcast)
set(reach_timeline ${reach_service} storage podcast timeline)
set(reach_reader ${reach_timeline} reader)
set(reach_settings ${reach_timeline} settings)
set(reach_writing ${reach_timeline} writing)
set(reach_conversation ${reach_timeline} conversation)
set(reach_highlights ${reach_timeline} highlights)
set(reach_mainwindow ${reach_timeline} reader settings writing conversation highlights
    mainwindow)
set(reach_app ${reach_mainwindow} app)
# The files that make timers out of GLib sources.
set(timer_files platform/MainQueue.cpp platform/glib/Timers.h)
# Folders whose code builds without the toolkit.
set(core_folders platform service storage)
# The toolkit's own headers, which a core file may not include (gdk-pixbuf is no toolkit).
set(toolkit_include "^(gtk|gtkmm|gdk|gdkmm|adwaita|webkit|jsc)(-[0-9.]+)?(/|\\.h$)")

set(ui_names)
foreach(header ${UI_HEADERS})
  get_filename_component(name ${header} NAME_WE)
  list(APPEND ui_names ${name})
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.hpp
     ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.c)
list(SORT files)
set(problems)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" folder ${file})
  if(NOT DEFINED reach_${folder})
    if(file MATCHES "/")
      list(APPEND problems "src/${file}: the folder \"${folder}\" is no layer")
    endif()
    continue()
  endif()
  list(JOIN reach_${folder} ", " reach_text)
  get_filename_component(name ${file} NAME_WE)
  set(core_file FALSE)
  if(folder IN_LIST core_folders AND NOT (folder STREQUAL "platform" AND name IN_LIST ui_names))
    set(core_file TRUE)
  endif()

  if(NOT file IN_LIST timer_files)
    file(STRINGS ${SOURCE_DIR}/${file} timers
         REGEX "g_(idle|timeout)_(add|source_new)|signal_(idle|timeout)\\(\\)")
    foreach(line ${timers})
      string(REGEX MATCH "g_[a-z_]+|signal_[a-z]+\\(\\)" call "${line}")
      list(APPEND problems "src/${file}: starts a bare timer (${call}), where a platform::TimerHandle belongs")
    endforeach()
  endif()
  if(core_file)
    file(STRINGS ${SOURCE_DIR}/${file} system_lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line ${system_lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*" "\\1" header "${line}")
      if(header MATCHES "${toolkit_include}")
        list(APPEND problems "src/${file}: includes <${header}> of the toolkit, but ${folder} builds without GTK")
      endif()
    endforeach()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} getters REGEX "[.>](get_active_window|get_window_by_id)\\(")
  foreach(line ${getters})
    string(REGEX MATCH "get_[a-z_]+" call "${line}")
    list(APPEND problems "src/${file}: calls gtkmm's ${call}(), which keeps the window alive for good")
  endforeach()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(header STREQUAL "BuildConfig.h")
      continue() # made by the build from platform's template, for every layer
    endif()
    # A ".." step would let "service/../timeline/X.h" pass as the service layer.
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND problems "src/${file}: includes \"${header}\", which steps out of a folder with \"..\"")
      continue()
    endif()
    if(NOT header MATCHES "^([^/]+)/")
      list(APPEND problems "src/${file}: includes \"${header}\", which names no layer folder")
      continue()
    endif()
    set(layer ${CMAKE_MATCH_1})
    if(NOT layer IN_LIST reach_${folder})
      list(APPEND problems "src/${file}: includes \"${header}\", but ${folder} may include only ${reach_text}")
    elseif(core_file AND header IN_LIST UI_HEADERS)
      list(APPEND problems "src/${file}: includes \"${header}\" of platform's UI part, but ${folder} builds without GTK")
    endif()
  endforeach()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/CheckReport.cmake)
fail_on_problems("include(s), timer(s) or getter(s) break the layers' rules" ${problems})
message(STATUS "Every include under ${SOURCE_DIR} keeps to the layers")
