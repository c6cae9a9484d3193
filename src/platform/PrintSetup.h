#pragma once

#include "platform/glib/ObjectPtr.h"

#include <gtk/gtk.h>

namespace vl::platform {

// The print settings and page set-up the last print dialog left, which the next print starts
// from. One for the run, shared by its windows. Main thread.
class PrintSetup
{
public:
    // A copy of the remembered settings, or new ones: some print backends fail on a dialog
    // without settings.
    glib::ObjectPtr<GtkPrintSettings> settingsCopy() const;
    // The remembered page set-up; none before the first print.
    GtkPageSetup* pageSetup() const { return m_pageSetup.get(); }
    // Keeps copies of what a dialog was answered with; a missing page set-up keeps the last.
    void remember(GtkPrintSettings* settings, GtkPageSetup* pageSetup);

private:
    glib::ObjectPtr<GtkPrintSettings> m_settings;
    glib::ObjectPtr<GtkPageSetup> m_pageSetup;
};

} // namespace vl::platform
