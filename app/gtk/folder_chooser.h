#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtkmm/window.h>

#include "translated.h"

// The desktop's folder chooser (a native file chooser in folder mode, which goes through the
// desktop portal where there is one).
namespace folder_picker {

// The name the chooser is registered under, as console messages name it.
inline constexpr const char* pluginName = "folder_picker";

// Gets the chosen folder's path, or none when the user cancelled or no chooser could be shown.
using Callback = std::function<void(std::optional<std::string>)>;

// Makes the desktop's chooser the one pickFolder() opens. Called once when the library starts;
// returns the error when the chooser cannot be used, in which case pickFolder() gives none.
std::optional<std::string> registerDesktopChooser();

// The accept button's label (with its mnemonic).
// TRANSLATORS: the folder chooser's button that takes the folder; "_" marks the key (Alt+S).
inline constexpr const char* acceptLabel = marked("_Select");

// Opens the chooser, modal to `parent` when there is one, titled `title`, showing `startFolder`
// (or the nearest folder above it that exists; without one, or when none exists, the home
// folder), so that a path typed into its location field can be accepted. `done` runs once, after
// the chooser has closed.
void pickFolder(Gtk::Window* parent, const std::string& title,
                const std::optional<std::string>& startFolder, Callback done);

}  // namespace folder_picker
