#pragma once

#include <filesystem>

namespace vl::platform::xdg {

// The user's XDG base folders, read from the environment on every call (tests move them
// per test, and GLib's own getters cache the first answer). A variable that is unset,
// empty or not an absolute path falls back to ~/.cache, ~/.local/share or ~/.config.
// Nothing is created. Safe from any thread as long as nobody changes the environment.
std::filesystem::path cacheHome();
std::filesystem::path dataHome();
std::filesystem::path configHome();

// The user's home folder: $HOME when set and absolute, else the account's entry.
std::filesystem::path homeDirectory();

} // namespace vl::platform::xdg
