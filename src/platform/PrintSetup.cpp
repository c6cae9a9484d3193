/*
 * Stores and hands out copies of print settings, so later changes to a dialog's objects do not
 * reach the remembered ones; adopt takes over the reference each new object comes with.
 */
#include "platform/PrintSetup.h"

namespace vl::platform {

glib::ObjectPtr<GtkPrintSettings> PrintSetup::settingsCopy() const
{
    return m_settings ? glib::adopt(gtk_print_settings_copy(m_settings.get()))
                      : glib::adopt(gtk_print_settings_new());
}

void PrintSetup::remember(GtkPrintSettings* settings, GtkPageSetup* pageSetup)
{
    if (settings) {
        m_settings = glib::adopt(gtk_print_settings_copy(settings));
    }
    if (pageSetup) {
        m_pageSetup = glib::adopt(gtk_page_setup_copy(pageSetup));
    }
}

} // namespace vl::platform
