/*
 * Compares plans field by field, which decides whether a transfer run ahead may serve its turn.
 */
#include "transfer/FetchPlan.h"

#include <tuple>

namespace qw {

bool operator==(const DeltaSource& a, const DeltaSource& b) {
    return std::tie(a.mapUrl, a.mapSha256, a.basePath) ==
           std::tie(b.mapUrl, b.mapSha256, b.basePath);
}

bool operator==(const FetchPlan& a, const FetchPlan& b) {
    // One list of references serves both sides. A new field of FetchPlan must be added here, or
    // claim() would hand over a transfer started with another value of it.
    const auto fields = [](const FetchPlan& p) {
        return std::tie(p.url, p.targetPath, p.expected, p.sizeLimit, p.exactSize, p.keptCopy,
                        p.keptPartial, p.partialSlot, p.resumesNow, p.alternatives, p.delta,
                        p.loginName, p.loginPassword);
    };
    return fields(a) == fields(b);
}

}  // namespace qw
