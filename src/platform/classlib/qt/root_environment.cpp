#include "platform/classlib/qt/root_environment.h"

#include <unistd.h>

#include <cstdlib>

namespace platform::classlib {
namespace {

constexpr const char* kUserChosenCodePaths[] = {
    // Qt's plugins, styles and platform plugins.
    "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_QPA_GENERIC_PLUGINS",
    "QT_STYLE_OVERRIDE",
    "QT_QPA_PLATFORMTHEME",
    "QML2_IMPORT_PATH",
    "QML_IMPORT_PATH",
    "QT_LOGGING_CONF",
    // The font configuration, which names fonts (parsed by the font engine)
    // and folders to take them from.
    "FONTCONFIG_FILE",
    "FONTCONFIG_PATH",
    "FONTCONFIG_SYSROOT",
    // A desktop theme's toolkit, which a platform theme may load, and its
    // modules.
    "GTK_PATH",
    "GTK_MODULES",
    "GTK3_MODULES",
    "GTK_IM_MODULE_FILE",
    "GIO_EXTRA_MODULES",
    "GIO_MODULE_DIR",
    "GDK_PIXBUF_MODULE_FILE",
    "GDK_PIXBUF_MODULEDIR",
};

} // namespace

void DropUserChosenCodePaths() {
    if (::geteuid() != 0)
        return;
    for (const char* name : kUserChosenCodePaths)
        ::unsetenv(name);
}

} // namespace platform::classlib
