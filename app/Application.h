#pragma once

namespace qw {

// The little of an application framework that the program uses: one global
// application object whose InitInstance the entry point runs. When InitInstance
// returns false there is no message loop and the process ends.
class Application {
  public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual bool InitInstance() = 0;
    // The process exit status once InitInstance has returned.
    virtual int ExitStatus() const { return 0; }

    // The one application object, or null before it is constructed.
    static Application* Current();
};

// What the entry points do: runs InitInstance of the application object and returns
// the exit status (there is no main window, so no message loop ever runs).
int RunApplication();

}  // namespace qw
