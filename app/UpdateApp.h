#pragma once

#include <string>
#include <utility>

#include "app/Application.h"
#include "app/UpdateServices.h"

namespace qw {

// The update index URL, fixed at build time.
const char* indexUrl();
// The base64 line of the minisign public key the index must be signed with, fixed at
// build time; "" when the build asks for no signature.
const char* releasePublicKey();
// The one channel whose indexes the build takes, fixed at build time; "" for any.
const char* releaseChannel();

// The application object: one update pass inside InitInstance, then exit.
// The front end constructs the one global instance and gives it its services
// before RunApplication.
class CUpdateApp : public Application {
  public:
    CUpdateApp() = default;

    void SetServices(UpdateServices* services) { services_ = services; }
    // Where the pass fetches its index; the built-in indexUrl() unless a front end
    // lets its user name another (a mirror, a test server).
    void SetIndexUrl(std::string url) { indexUrl_ = std::move(url); }

    // Runs the whole pass; always false (no message loop follows).
    bool InitInstance() override;
    // 0: pass completed and every out-of-date entry was brought up to date;
    // 1: at least one entry was not; 2: the index could not be downloaded or read.
    int ExitStatus() const override { return exitStatus_; }

  private:
    UpdateServices* services_ = nullptr;
    std::string indexUrl_ = indexUrl();
    int exitStatus_ = 0;
};

}  // namespace qw
