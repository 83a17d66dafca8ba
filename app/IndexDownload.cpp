#include "app/IndexDownload.h"

#include <utility>

#include "app/ReleaseGate.h"
#include "app/UpdateServices.h"
#include "base/OwnNames.h"
#include "base/Trace.h"
#include "cache/DownloadCache.h"
#include "index/IndexReader.h"
#include "ownfiles/OwnFiles.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"
#include "transfer/AheadTransfers.h"

namespace qw {
IndexDownload::IndexDownload(UpdateServices& services, std::string url, bool signedBuild)
    : services_(services), signedBuild_(signedBuild) {
    signatureFile_.url = url + kSignatureSuffix;
    signatureFile_.name = kSignatureFileName;
    signatureFile_.limit = kSignatureByteLimit;
    index_.url = std::move(url);
    index_.name = kIndexFileName;
    index_.limit = kIndexByteLimit;
}

void IndexDownload::plan(OwnFile& file, bool reuse) {
    file.plan = FetchPlan();
    file.plan.url = file.url;
    file.plan.targetPath = file.name;
    // The caps hold for kept bytes too: the downloader does not offer a copy of more.
    file.plan.sizeLimit = file.limit;
    file.kept.reset();
    if (reuse && services_.cache) file.kept = services_.cache->indexCopy(file.name, file.url);
    file.plan.keptCopy = file.kept;
}

void IndexDownload::download(OwnFile& file) {
    file.report = DownloadReport();
    file.ok = services_.downloader.download(file.plan, file.report) == DownloadResult::Ok;
}

void IndexDownload::fetch(bool reuse) {
    signature_.reset();
    signatureFile_.ok = false;
    plan(index_, reuse);
    AheadTransfers* queue = signedBuild_ ? services_.downloader.ahead() : nullptr;
    if (signedBuild_) plan(signatureFile_, reuse);
    // The signature is small and comes from the same place: it may come while the
    // index does, which saves a round trip on a distant server.
    if (queue) queue->add(signatureFile_.plan);
    // The pass reads whatever the download left: after a failure the file is absent or
    // empty, so the reading ends at once.
    download(index_);
    if (!index_.ok) {
        QW_TRACE("Download of the index failed or was cancelled\n");
        if (queue) queue->drop(signatureFile_.name);
        return;
    }
    if (!signedBuild_) return;
    // A kept signature goes with a changed index only when the server says the
    // signature has not changed either; the check decides then as always.
    download(signatureFile_);
    if (!signatureFile_.ok) {
        QW_TRACE("Download of the index signature failed or was cancelled\n");
        return;
    }
    signature_ = readSmallFile(services_.files, kSignatureFileName, kSignatureByteLimit);
}

bool IndexDownload::usedKeptBytes() const {
    const auto kept = [](const OwnFile& file) {
        return file.ok && file.report.source == DownloadReport::Source::KeptCopy;
    };
    return kept(index_) || kept(signatureFile_);
}

void IndexDownload::dropCopies() {
    if (!services_.cache) return;
    services_.cache->dropIndex(kIndexFileName);
    services_.cache->dropIndex(kSignatureFileName);
}

void IndexDownload::retire(OwnFile& file, bool keep) {
    if (keep && file.ok && services_.cache) {
        // A copy the server still calls current stays as it is; the file made from it
        // only goes.
        const bool unchanged = file.report.source == DownloadReport::Source::KeptCopy &&
                               file.kept && file.kept->validators == file.report.validators;
        if (!unchanged && services_.cache->keepIndex(file.name, file.url, file.report.validators))
            return;
    }
    // Failures are traced only: an index or signature that cannot be deleted is
    // emptied by the next start's download before anything reads it.
    removeQuietly(services_.files, file.name);
}

}  // namespace qw
