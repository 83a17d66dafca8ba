// The worker's use of what earlier downloads kept (DownloadOrder): a copy makes the
// file after a 304, the first bytes of a broken download go on after a 206 that is
// exactly their rest, a plain request follows when neither works out, and the bytes
// of a transfer that breaks off move to the partial slot.
#include <algorithm>
#include <vector>

#include "base/Decimal.h"
#include "base/FileError.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "download/HttpDownloadDlg.h"
#include "platform/Files.h"
#include "platform/Http.h"

namespace qw {

namespace {

// Kept bytes are local: read in larger pieces than the network's chunks.
constexpr std::size_t kKeptCopyBytes = 64 * 1024;

// "bytes FIRST-LAST/TOTAL", the form a 206 to "bytes=N-" takes; false for anything
// else (a unit other than bytes, an unknown total "*", no numbers).
bool parseContentRange(const std::string& text, std::uint64_t& first, std::uint64_t& last,
                       std::uint64_t& total) {
    const std::string unit = "bytes ";
    // A text shorter than the unit, the empty one included, compares unequal, so it is turned away
    // here too.
    if (text.compare(0, unit.size(), unit) != 0) return false;
    // For "bytes 500-999/1000" the dash is at 9 and the slash at 13, which gives first 500, last
    // 999 and total 1000.
    const std::size_t dash = text.find('-', unit.size());
    const std::size_t slash = text.find('/', unit.size());
    // A slash ahead of the dash has to be refused here: the length slash - dash - 1 below is
    // unsigned and would wrap.
    if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
    return parseDecimal64(text.substr(unit.size(), dash - unit.size()), first) &&
           parseDecimal64(text.substr(dash + 1, slash - dash - 1), last) &&
           parseDecimal64(text.substr(slash + 1), total);
}

}  // namespace

// Runs before any kept byte is copied, so a refusal can go straight to a plain request. Needs
// m_keptPartial to be set.
bool CHttpDownloadDlg::RangeFitsPartial() {
    std::string rangeText;
    std::uint64_t first = 0, last = 0, total = 0;
    if (!m_requestHandle->queryHeader(HttpHeader::ContentRange, rangeText) ||
        !parseContentRange(rangeText, first, last, total)) {
        QW_TRACE("A 206 without a readable Content-Range: %s\n", rangeText.c_str());
        return false;
    }
    std::string lengthText;
    std::uint64_t length = 0;
    // A missing Content-Length is accepted, but one that is present must parse and equal the rest:
    // with 500 of 1000 bytes kept it must be 500.
    const bool lengthFits =
        !m_requestHandle->queryContentLength(lengthText) ||
        (parseDecimal64(lengthText, length) && length == total - m_keptPartial->length);
    // The last position is inclusive, so a range that reaches the end of 1000 bytes ends at 999. A
    // range that stops earlier is refused even if it starts at the right place.
    if (first != m_keptPartial->length || total != m_keptPartial->total || last + 1 != total ||
        !lengthFits) {
        QW_TRACE("A 206 with %s for bytes %llu- of %llu\n", rangeText.c_str(),
                 static_cast<unsigned long long>(m_keptPartial->length),
                 static_cast<unsigned long long>(m_keptPartial->total));
        return false;
    }
    m_report.total = total;
    return true;
}

// True means all kept.length bytes are in the target and the caller goes on. After false the
// caller must simply return: the transfer was cancelled, a write failed, or the start over has
// already run in here.
bool CHttpDownloadDlg::CopyKeptBytes(const KeptFile& kept, TransferProgress& progress) {
    const std::uint64_t length = kept.length;
    // A failed open does not end the transfer; copied stays 0 and the count check after the loop
    // decides.
    OpenedFile source = m_files.open(kept.dataPath, FileOpenOptions::readShared());
    std::uint64_t copied = 0;
    if (source) {
        std::vector<char> buffer(kKeptCopyBytes);
        try {
            while (copied < length) {
                // Never asks for more than is left, so a file that has grown past kept.length
                // gives only its first bytes. With full reads, 100000 bytes come as 65536 and then
                // 34464.
                const std::size_t want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(buffer.size(), length - copied));
                const std::size_t got = source.file->read(buffer.data(), want);
                // The file is shorter than recorded; without this exit the loop would not end.
                if (got == 0) break;
                if (m_abortRequested) {
                    DiscardTargetFile();
                    PostDone(false);
                    return false;
                }
                if (!WriteToTarget(buffer.data(), got)) return false;
                copied += got;
                ReportProgress(progress, copied);
            }
        } catch (const FileError& error) {
            QW_TRACE("Failed to read the kept %s: %s\n", kept.dataPath.c_str(), error.what());
        }
    }
    if (copied == length) return true;
    QW_TRACE("The kept %s gave %llu of %llu bytes\n", kept.dataPath.c_str(),
             static_cast<unsigned long long>(copied), static_cast<unsigned long long>(length));
    // Some kept bytes may already be in the target, so it is opened anew before the server's file
    // is written from its first byte.
    if (ReopenTargetFile()) StartOver();
    return false;
}

TransferProgress CHttpDownloadDlg::StartKnownProgress(std::uint64_t totalLength) {
    TransferProgress progress;
    progress.lengthKnown = true;
    progress.totalLength = totalLength;
    SetProgressRange(totalLength);
    progress.startTick = m_tickSource();
    // Starting both ticks together makes the first rate appear only once more than 1000 ticks have
    // passed.
    progress.lastUpdateTick = progress.startTick;
    return progress;
}

void CHttpDownloadDlg::FinishFromKeptCopy() {
    // The answer has no body; what the copy was fetched with still names the file,
    // unless the server sent newer validators along.
    if (m_report.validators.etag.empty()) m_report.validators.etag = m_keptCopy->validators.etag;
    if (m_report.validators.lastModified.empty())
        m_report.validators.lastModified = m_keptCopy->validators.lastModified;
    ShowStatus(IDS_NOT_MODIFIED);
    TransferProgress progress = StartKnownProgress(m_keptCopy->length);
    if (!CopyKeptBytes(*m_keptCopy, progress)) return;
    // Set only after the copy succeeded, since a start over inside CopyKeptBytes resets the report
    // and fetches from the server instead.
    m_report.source = DownloadReport::Source::KeptCopy;
    m_report.total = m_keptCopy->length;
    Reached(WorkerPoint::BodyEnded);
    CloseCompleteTarget();
}

void CHttpDownloadDlg::ResumeFromKeptPartial() {
    if (!RangeFitsPartial()) {
        StartOver();
        return;
    }
    ShowStatusWith(IDS_RESUMING, FormatSize(m_keptPartial->length));
    // The range is the whole file, not the rest: with 500 of 1000 bytes kept, the copy alone
    // brings the display to 50 percent.
    TransferProgress progress = StartKnownProgress(m_keptPartial->total);
    if (!CopyKeptBytes(*m_keptPartial, progress)) return;
    m_report.source = DownloadReport::Source::Resumed;
    CopyBody(m_keptPartial->length, m_keptPartial->total);
}

void CHttpDownloadDlg::StartOver() {
    if (m_abortRequested) {
        DiscardTargetFile();
        PostDone(false);
        return;
    }
    QW_TRACE("Starting %s over with a plain request\n", m_sourceUrl.c_str());
    // Validators and total taken from the earlier answer must not be reported for the file that
    // the plain request brings.
    m_report = DownloadReport();
    m_requestHandle.reset();
    if (!OpenRequest(false)) return;
    std::uint32_t status = 0;
    if (SendWithLogin(status) && StartHashing()) CopyBody(0, 0);
}

void CHttpDownloadDlg::BreakOff(std::uint32_t code, std::uint64_t received,
                                const TransferProgress& progress) {
    // Going on later needs a slot, at least one byte, a known length not yet reached and a
    // validator to tie the rest to the same file. 400 of 1000 bytes qualify; 1000 of 1000 do not.
    const bool resumable = !m_partialSlot.empty() && received > 0 && progress.lengthKnown &&
                           received < progress.totalLength &&
                           !m_report.validators.forRange().empty();
    if (!resumable) {
        FailWithCode(IDS_DOWNLOAD_FAILED, code);
        return;
    }
    if (code == 0) code = m_http.lastError();
    SetFailureText(loadFormatted(IDS_DOWNLOAD_FAILED, {ErrorCodeText(code)}));
    bool closed = false;
    try {
        // Closing can fail while writing out the last bytes; the file is then not moved to the
        // slot, as its content may fall short of what was received.
        m_targetFile->close();
        closed = true;
    } catch (const FileError& error) {
        QW_TRACE("Failed to write out the broken download: %s\n", error.what());
    }
    if (closed) {
        try {
            m_files.replace(m_targetPath, m_partialSlot);
            m_report.total = progress.totalLength;
            // Stays unset when the replace throws, which is what sends the target to be discarded
            // below.
            m_report.partialKept = true;
        } catch (const FileError& error) {
            QW_TRACE("Failed to keep the broken download: %s\n", error.what());
        }
    }
    if (!m_report.partialKept) DiscardTargetFile();
    // Still reported as a failure when the partial was kept: the file itself is not complete.
    PostDone(true);
}

}  // namespace qw
