#include "mainwindow/MainWindowParts.h"

#include <memory>

namespace vl::mainwindow {

MainWindowParts defaultMainWindowParts()
{
    MainWindowParts parts;
    parts.makeSidebarController = [] { return std::make_shared<VLSidebarController>(); };
    return parts;
}

} // namespace vl::mainwindow
