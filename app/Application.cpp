#include "app/Application.h"

namespace qw {
namespace {

// The program has exactly one application object; it registers itself here when it is
// constructed, before the entry point runs.
Application* gCurrent = nullptr;

}  // namespace

Application::Application() { gCurrent = this; }

Application::~Application() {
    if (gCurrent == this) gCurrent = nullptr;
}

Application* Application::Current() { return gCurrent; }

int RunApplication() {
    Application* app = Application::Current();
    // Without an application object there is nothing to run; report it as a pass
    // that could not do its work.
    if (!app) return 2;
    // InitInstance always does all the work and returns false: there is no main window
    // and so no message loop to run afterwards.
    app->InitInstance();
    return app->ExitStatus();
}

}  // namespace qw
