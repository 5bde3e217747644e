/*
 * Gives each refusal its German sentence and its display rank, and leads a refusal back to the
 * scan reason it came from. text() and rank() depend on the kind alone, except that a failure adds
 * its message to the sentence. CloudScanReasons takes its own texts and ranks from here, so a
 * change shows up in both the scan and the release.
 */
#include "engine/storage/CloudReleaseRefusal.h"

namespace kestrane {

std::string CloudReleaseRefusal::text() const {
    switch (kind) {
    case Kind::notInCloud:
        return "Nicht in iCloud";
    case Kind::notUploaded:
        return "Noch nicht vollständig hochgeladen";
    case Kind::uploading:
        return "Wird gerade hochgeladen";
    case Kind::conflict:
        return "Hat einen ungelösten Konflikt";
    case Kind::cloudOnly:
        return "Liegt nur in iCloud";
    case Kind::outdated:
        return "Neuere Fassung in iCloud wird noch abgeglichen";
    case Kind::statusUnreadable:
        return "iCloud-Status nicht lesbar";
    case Kind::package:
        return "Paket";
    case Kind::notAFile:
        return "Keine einzelne Datei";
    case Kind::insidePackage:
        return "Liegt in einem Paket";
    case Kind::hardLinked:
        return "Hat weitere harte Links";
    case Kind::ambiguousPath:
        return "Pfad nicht eindeutig";
    case Kind::outsideICloudDrive:
        return "Nicht in iCloud Drive";
    case Kind::iCloudUnavailable:
        return "iCloud Drive nicht verfügbar";
    case Kind::failed:
        return "Fehlgeschlagen: " + message;
    }
    return {};
}

// The ranks are distinct and do not follow the order of the enum: uploading comes first with 0,
// although notInCloud is declared first and has 5.
int CloudReleaseRefusal::rank() const {
    switch (kind) {
    case Kind::notInCloud:
        return 5;
    case Kind::notUploaded:
        return 1;
    case Kind::uploading:
        return 0;
    case Kind::conflict:
        return 2;
    case Kind::cloudOnly:
        return 4;
    case Kind::outdated:
        return 3;
    case Kind::statusUnreadable:
        return 8;
    case Kind::package:
        return 6;
    case Kind::notAFile:
        return 9;
    case Kind::insidePackage:
        return 10;
    case Kind::hardLinked:
        return 7;
    case Kind::ambiguousPath:
        return 11;
    case Kind::outsideICloudDrive:
        return 12;
    case Kind::iCloudUnavailable:
        return 13;
    case Kind::failed:
        return 14;
    }
    return 14;
}

// Inverts CloudScanReasons::refusal() by trying each scan reason and comparing kinds, so there is
// no second table to maintain. For example, hardLinked finds its reason, while notAFile matches
// none and gives nothing.
std::optional<CloudScanReason> CloudReleaseRefusal::scanReason() const {
    for (CloudScanReason reason : CloudScanReasons::allCases)
        if (CloudScanReasons::refusal(reason).kind == kind) return reason;
    return std::nullopt;
}

} // namespace kestrane
