# Runs the layer check on a small tree with known faults and checks that it fails and names
# exactly those files and includes.
# Run as: cmake -DCHECK=<CheckLayers.cmake> -DWORK_DIR=<scratch folder> -P CheckLayersTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CheckTestSupport.cmake)
source(platform/Text.cpp "#include \"platform/Text.h\"\n#include <glib.h>")
source(platform/Assets.cpp "#include \"platform/Assets.h\"\n#include \"platform/Text.h\"\n#include <gtk/gtk.h>")
source(platform/Files.cpp "#include \"platform/Assets.h\"")
source(platform/Date.cpp "#include \"service/VLEntry.h\"")
source(service/VLClient.cpp "#include \"BuildConfig.h\"\n#include \"platform/Text.h\"")
source(service/VLAvatarLoader.h "#pragma once\n#include \"platform/Assets.h\"")
source(service/VLEntry.cpp "#  include \"timeline/RowText.h\"")
source(timeline/RowText.cpp "#include \"platform/Assets.h\"\n#include \"service/VLEntry.h\"")
source(timeline/Cells.cpp "#include \"reader/DetailPane.h\"")
source(service/Paging.cpp "#include \"service/../timeline/RowText.h\"")
source(reader/DetailPane.cpp "#include \"writing/Composer.h\"\n#include \"timeline/RowText.h\"")
source(mainwindow/Window.cpp "#include \"app/AppWindows.h\"\n#include \"reader/DetailPane.h\"")
source(podcast/Player.cpp "void f()\n{\n    g_timeout_add(5, tick, nullptr);\n}")
source(writing/Sheet.cpp "void f()\n{\n    Glib::signal_idle().connect_once(done);\n}")
source(platform/glib/Timers.h "inline void f()\n{\n    g_idle_source_new();\n}")
source(app/Keys.cpp "bool f(Gtk::Application& app)\n{\n    return app.get_active_window();\n}")
source(app/main.cpp "#include \"mainwindow/Window.h\"\n#include \"Local.h\"")
source(storage/Cache.cpp "#include \"service/VLEntry.h\"\n#include <gdk-pixbuf/gdk-pixbuf.h>\n#include <glib.h>")
source(storage/Cache.h "#include \"timeline/RowText.h\"\n#include <gtkmm/window.h>")
source(service/Sheet.cpp "#include <adwaita.h>")
source(platform/Image.cpp "#  include <gdk/gdk.h>")
source(timeline/Rows.cpp "#include \"storage/Cache.h\"\n#include <gtk/gtk.h>")

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} "-DUI_HEADERS=platform/Assets.h;platform/Style.h"
          -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(expected
    "src/platform/Files.cpp: includes \"platform/Assets.h\" of platform's UI part"
    "src/platform/Date.cpp: includes \"service/VLEntry.h\", but platform may include only platform\n"
    "src/service/VLAvatarLoader.h: includes \"platform/Assets.h\" of platform's UI part"
    "src/service/VLEntry.cpp: includes \"timeline/RowText.h\", but service may include only platform, service\n"
    "src/timeline/Cells.cpp: includes \"reader/DetailPane.h\""
    "src/reader/DetailPane.cpp: includes \"writing/Composer.h\""
    "src/mainwindow/Window.cpp: includes \"app/AppWindows.h\""
    "src/app/main.cpp: includes \"Local.h\", which names no layer folder"
    "src/service/Paging.cpp: includes \"service/../timeline/RowText.h\", which steps out"
    "src/storage/Cache.h: includes \"timeline/RowText.h\", but storage may include only platform, service, storage\n"
    "src/storage/Cache.h: includes <gtkmm/window.h> of the toolkit, but storage builds without GTK"
    "src/service/Sheet.cpp: includes <adwaita.h> of the toolkit"
    "src/platform/Image.cpp: includes <gdk/gdk.h> of the toolkit"
    "src/podcast/Player.cpp: starts a bare timer \\(g_timeout_add\\)"
    "src/writing/Sheet.cpp: starts a bare timer \\(signal_idle\\(\\)\\)"
    "src/app/Keys.cpp: calls gtkmm's get_active_window\\(\\)"
    "16 include\\(s\\), timer\\(s\\) or getter\\(s\\) break")
# Allowed includes: lower layers, the generated header, and the UI part and the toolkit from UI
# code.
set(allowed platform/Assets.cpp platform/Text.cpp service/VLClient.cpp timeline/RowText.cpp
            platform/glib/Timers.h storage/Cache.cpp timeline/Rows.cpp)
list(TRANSFORM allowed PREPEND "src/")
list(TRANSFORM allowed APPEND ":")
expect_check_output(${result} "${output}" EXPECTED ${expected} UNEXPECTED ${allowed})
