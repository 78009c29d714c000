// The program's start: the toolkit's application object, then the
// application object's InitInstance. When it returns FALSE the process ends
// at once; TRUE would start the application's own event loop. As root, the
// toolkit starts without what a user's environment would make it load
// (root_environment.h).
#include "platform/classlib/startup.h"

#include "platform/classlib/qt/root_environment.h"
#include "platform/classlib/wnd.h"

#include <QApplication>

int AfxWinMain(int argc, char** argv) {
    platform::classlib::DropUserChosenCodePaths();
    QApplication application(argc, argv);
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    if (!app->InitInstance())
        return 0;
    return QApplication::exec();
}
