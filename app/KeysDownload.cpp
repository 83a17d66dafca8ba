/*
 * Downloads one version's keys statement and its signatures and returns both as bytes in memory.
 * fetch plans both transfers, queues the signatures in the background when there is a queue,
 * downloads the statement and then the signatures, and hands each target to take, which reads and
 * deletes it. Both target names are shared by all versions, so one fetch must end before the next
 * begins.
 */
#include "app/KeysDownload.h"

#include <utility>

#include "app/UpdateServices.h"
#include "base/FileError.h"
#include "base/OwnNames.h"
#include "base/Trace.h"
#include "index/BesideIndex.h"
#include "ownfiles/OwnFiles.h"
#include "platform/Files.h"
#include "transfer/AheadTransfers.h"
#include "verify/KeysStatement.h"

namespace qw {
namespace {

// One name for whichever version is fetched: a file a kill left there is simply
// written over by the next walk.
const std::string kStatementTarget = std::string(kOwnFolder) + "/statement";
const std::string kSignaturesTarget = kStatementTarget + ".minisig";

FetchPlan planOf(const std::string& url, const std::string& target) {
    FetchPlan plan;
    plan.url = url;
    plan.targetPath = target;
    plan.sizeLimit = kStatementByteLimit;
    return plan;
}

// The downloaded file's bytes, and the file gone from the folder.
std::optional<std::string> take(FileSystem& files, const std::string& path, bool downloaded) {
    // Stays empty unless the download succeeded, so a leftover at this path is deleted without
    // being taken for this version's file.
    std::optional<std::string> bytes;
    if (downloaded) bytes = readSmallFile(files, path, kStatementByteLimit);
    try {
        // Removal is tried after a failed download too. A FileError is only traced, so bytes
        // already read are still returned.
        if (files.attributes(path)) files.remove(path);
    } catch (const FileError& error) {
        QW_TRACE("Failed to delete %s: %s\n", path.c_str(), error.what());
    }
    return bytes;
}

}  // namespace

KeysDownload::KeysDownload(UpdateServices& services, std::string indexUrl)
    : services_(services), indexUrl_(std::move(indexUrl)) {}

std::optional<StatementFiles> KeysDownload::fetch(std::uint64_t version) {
    services_.files.createFolder(kOwnFolder);  // false when it exists already
    const FetchPlan statement =
        planOf(besideIndex(indexUrl_, statementFileName(version)), kStatementTarget);
    const FetchPlan signatures =
        planOf(besideIndex(indexUrl_, statementSignatureFileName(version)), kSignaturesTarget);
    AheadTransfers* queue = services_.downloader.ahead();
    // Queued before the statement's download is called; queued after it, the two could not
    // overlap.
    if (queue) queue->add(signatures);
    DownloadReport report;
    const bool gotStatement =
        services_.downloader.download(statement, report) == DownloadResult::Ok;
    bool gotSignatures = false;
    if (gotStatement) {
        gotSignatures = services_.downloader.download(signatures, report) == DownloadResult::Ok;
    } else if (queue) {
        // Signatures are no use without their statement, so the queued transfer is withdrawn
        // before take clears its target.
        queue->drop(kSignaturesTarget);
    }
    std::optional<std::string> statementBytes =
        take(services_.files, kStatementTarget, gotStatement);
    std::optional<std::string> signatureBytes =
        take(services_.files, kSignaturesTarget, gotSignatures);
    // Half a pair counts as nothing: a statement that arrived is discarded when its signatures did
    // not.
    if (!statementBytes || !signatureBytes) {
        QW_TRACE("Keys version %llu could not be downloaded\n",
                 static_cast<unsigned long long>(version));
        return std::nullopt;
    }
    return StatementFiles{std::move(*statementBytes), std::move(*signatureBytes)};
}

}  // namespace qw
