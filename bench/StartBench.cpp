// One update pass in the current folder against the index at a URL given on the
// command line, with silent download views and the question answered No:
// start-bench <index-url> [public-key-line]. Prints how many files the pass read and
// hashed; exits with the pass's status.
#include <cstdio>
#include <memory>
#include <string>

#include "app/UpdatePass.h"
#include "app/UpdateServices.h"
#include "bench/SilentView.h"
#include "dialog/DialogDownloader.h"
#include "platform/Files.h"
#include "platform/Http.h"

namespace qw {
namespace {

std::string gIndexUrl;

class No : public QuestionPrompt {
  public:
    bool askYesNo(const std::string&, const std::string&) override { return false; }
};

}  // namespace
}  // namespace qw

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: start-bench <index-url> [public-key-line]\n");
        return 2;
    }
    qw::gIndexUrl = argv[1];
    auto client = qw::createHttpClient();
    qw::DialogDownloader downloader([] { return std::make_unique<qw::bench::SilentView>(); },
                                    *client, qw::systemFileSystem());
    downloader.setFailureSink(
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    qw::No prompt;
    qw::UpdateServices services{
        qw::systemFileSystem(),
        prompt,
        downloader,
        nullptr,
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); },
        argc == 3 ? argv[2] : ""};
    return qw::runUpdatePass(services, qw::gIndexUrl);
}
