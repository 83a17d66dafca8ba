#include "app/UpdateApp.h"

#include "app/UpdatePass.h"
#include "base/Trace.h"

namespace qw {

bool CUpdateApp::InitInstance() {
    if (!services_) {
        QW_TRACE("No services given to the application object\n");
        exitStatus_ = kIndexUnavailable;
        return false;
    }
    exitStatus_ = runUpdatePass(*services_, indexUrl_);
    // No main window: returning false skips the message loop and ends the process.
    return false;
}

}  // namespace qw
