#pragma once

namespace vl::platform::style {

// Lets libadwaita's style manager follow the desktop's colour scheme: light, dark and later
// switches, read from the settings portal or the desktop's own setting. Call once the toolkit
// is up (the application's startup); later calls do nothing.
void followDesktopColorScheme();

// Loads the program's stylesheet from the bundle for the default display, together with the
// bundle's named colours for the current appearance ("@color_welcome_background"), kept in
// step when the appearance changes. Only the first call with a display does anything.
void install();

} // namespace vl::platform::style
