#pragma once
// The main window's stylesheets of the dark and the light theme. They style widgets by
// type and by object name (#sidebar, #btn_primary, …) and by the dynamic properties
// drag_active and has_file.

#include <QString>

namespace folvio {

extern const QString STYLE;        // dark
extern const QString STYLE_LIGHT;  // light

// Registers the stylesheets' images (the :/ui resources); call once before applying them.
void init_style_resources();

}  // namespace folvio
