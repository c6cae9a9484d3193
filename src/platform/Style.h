#pragma once

namespace vl::platform::style {

// Lets libadwaita's style manager follow the desktop's colour scheme: light, dark and later
// switches, read from the settings portal or the desktop's own setting. Call once the toolkit
// is up (the application's startup); later calls do nothing. The program's own stylesheet
// comes with platform::Appearance.
void followDesktopColorScheme();

} // namespace vl::platform::style
