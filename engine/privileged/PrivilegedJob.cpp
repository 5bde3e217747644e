/*
 * Turns a refusal into the answer its caller gets, and carries a job to and from JSON. The
 * refusal's kind picks a German sentence, which result() wraps as a command result. Decoding
 * checks only the shape, so a decoded job must still pass verifiedCommand or verifiedRemoval
 * before it runs.
 */
#include "engine/privileged/PrivilegedJob.h"

#include "engine/foundation/HashMix.h"
#include "shared/suitefiles/JsonText.h"

#include <functional>
#include <nlohmann/json.hpp>

namespace kestrane {

std::string PrivilegedJob::Refusal::text() const {
    switch (kind_) {
    case Kind::unknownTask:
        return "Der Helfer kennt die Aufgabe " + payload_ + " nicht.";
    case Kind::notAllowed:
        return "Der Helfer entfernt " + payload_ + " nicht: Der Ort steht nicht auf der Freigabeliste.";
    case Kind::protectedLabel:
        return "Der Helfer ändert " + payload_ +
               " nicht: Die Kennung gehört zu macOS oder ist nicht eindeutig.";
    case Kind::unsafePath:
        return "Der Helfer ändert " + payload_ +
               " nicht: Ein Ordner auf dem Weg dorthin gehört nicht dem System oder ist ein Link.";
    case Kind::notConfirmed:
        return "Der Helfer ändert " + payload_ + " nicht: Dort liegt nicht mehr, was du bestätigt hast.";
    case Kind::notAdmin:
        return "Der Helfer führt nur Schritte aus, die Administratorrechte brauchen.";
    case Kind::notThisCommand:
        return "Nicht ausgeführt: Der Befehl entspricht nicht dem, den die Bestätigung gezeigt hat.";
    case Kind::withoutIdentities:
        return "Der Helfer ändert nichts: Der Auftrag nennt Objekte ohne die Kennung, die der Scan gesehen "
               "hat.";
    case Kind::empty:
        return "Der Auftrag an den Helfer war leer.";
    }
    // Reached only when kind_ holds no listed enumerator; without a default case, compilers can
    // warn about a new kind that lacks its text.
    return {};
}

CommandResult PrivilegedJob::Refusal::result() const {
    // Without a removal report, PrivilegedRemover::remove counts no item as deleted when it sees
    // -1.
    return CommandResult(-1, text());
}

std::size_t PrivilegedJob::hash() const {
    HashMix mix;
    mix.add(request.hash());
    mix.add(std::hash<std::string>{}(command));
    return mix.value();
}

void to_json(nlohmann::json& json, const PrivilegedJob& job) {
    json = nlohmann::json{{"request", job.request}, {"command", job.command}};
}

void from_json(const nlohmann::json& json, PrivilegedJob& job) {
    // Both members are read before job is assigned, so an exception from either read leaves job as
    // it was.
    auto request = JsonText::Wire::member(json, "request").get<PrivilegedRequest>();
    job = PrivilegedJob(std::move(request), JsonText::Wire::string(json, "command"));
}

} // namespace kestrane
