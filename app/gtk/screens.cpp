/*
 * Builds the concrete screens behind the Screen interface; each call returns a new one its caller
 * owns.
 */
#include "gtk/screens.h"

#include "gtk/file_man_view.h"
#include "gtk/text_screen.h"

std::unique_ptr<Screen> makeTextScreen(toolkit::Context& context) {
    return std::make_unique<TextScreen>(context);
}

std::unique_ptr<Screen> makeFileScreen(toolkit::Context& context) {
    return std::make_unique<FileScreen>(context);
}
