#include "platform/Style.h"

#include <adwaita.h>

namespace vl::platform::style {

void followDesktopColorScheme()
{
    // adw_init is idempotent; the default scheme follows the desktop and is light without one.
    adw_init();
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}

} // namespace vl::platform::style
