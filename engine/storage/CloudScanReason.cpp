/*
 * Maps each scan reason to the release refusal of the same kind and borrows that refusal's text
 * and rank. CloudReleaseRefusal::scanReason() searches this same mapping backwards, so no two
 * reasons may share a kind.
 */
#include "engine/storage/CloudScanReason.h"

#include "engine/storage/CloudReleaseRefusal.h"

namespace kestrane {

CloudReleaseRefusal CloudScanReasons::refusal(CloudScanReason reason) {
    using Kind = CloudReleaseRefusal::Kind;
    switch (reason) {
    case CloudScanReason::notInCloud:
        return CloudReleaseRefusal::of(Kind::notInCloud);
    case CloudScanReason::notUploaded:
        return CloudReleaseRefusal::of(Kind::notUploaded);
    case CloudScanReason::uploading:
        return CloudReleaseRefusal::of(Kind::uploading);
    case CloudScanReason::conflict:
        return CloudReleaseRefusal::of(Kind::conflict);
    case CloudScanReason::cloudOnly:
        return CloudReleaseRefusal::of(Kind::cloudOnly);
    case CloudScanReason::outdated:
        return CloudReleaseRefusal::of(Kind::outdated);
    case CloudScanReason::statusUnreadable:
        return CloudReleaseRefusal::of(Kind::statusUnreadable);
    case CloudScanReason::package:
        return CloudReleaseRefusal::of(Kind::package);
    case CloudScanReason::hardLinked:
        return CloudReleaseRefusal::of(Kind::hardLinked);
    }
    // Reached only by a value outside the enum, which is then treated as an unreadable status.
    return CloudReleaseRefusal::of(Kind::statusUnreadable);
}

std::string CloudScanReasons::text(CloudScanReason reason) {
    return refusal(reason).text();
}

// For example, hardLinked becomes the hardLinked refusal and so ranks 7, behind package with 6.
int CloudScanReasons::rank(CloudScanReason reason) {
    return refusal(reason).rank();
}

} // namespace kestrane
