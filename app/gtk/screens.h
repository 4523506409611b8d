#pragma once

#include <memory>

#include "gtk/screen.h"
#include "toolkit.h"

// The two screens of the program, created fresh on every visit.
std::unique_ptr<Screen> makeTextScreen(toolkit::Context& context);
std::unique_ptr<Screen> makeFileScreen(toolkit::Context& context);
