/*
 * Runs one update pass inside InitInstance and keeps its status, which reads 0 until then.
 */
#include "app/UpdateApp.h"

#include <utility>

#include "app/UpdatePass.h"

namespace qw {

CUpdateApp::CUpdateApp(UpdateServices& services, std::string indexUrl)
    : services_(services), indexUrl_(std::move(indexUrl)) {}

bool CUpdateApp::InitInstance() {
    exitStatus_ = runUpdatePass(services_, indexUrl_);
    return false;
}

}  // namespace qw
