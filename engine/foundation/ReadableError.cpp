/*
 * Turns an error into one German line by looking up its number in a table. The exception_ptr
 * overload rethrows to recover the type and hands a std::exception to the exception overload. That
 * one and the error_code overload both use the table only for the two categories whose values are
 * errno numbers, and otherwise pass on the error's own text.
 */
#include "engine/foundation/ReadableError.h"

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

namespace kestrane {

namespace {

// Linux gives some numbers two names (EOPNOTSUPP = ENOTSUP, EWOULDBLOCK = EAGAIN); a table keeps
// that from mattering.
constexpr std::pair<int, std::string_view> sentences[] = {
    {ENOENT, "Die Datei oder der Ordner existiert nicht."},
    {EACCES, "Die Zugriffsrechte reichen dafür nicht aus."},
    {EPERM, "Der Vorgang ist nicht erlaubt."},
    {EEXIST, "Ein Objekt mit diesem Namen ist bereits vorhanden."},
    {ENOTDIR, "Ein Teil des Pfads ist kein Ordner."},
    {EISDIR, "Das Objekt ist ein Ordner."},
    {ENOTEMPTY, "Der Ordner ist nicht leer."},
    {ENOSPC, "Auf dem Volume ist nicht genügend freier Speicherplatz vorhanden."},
    {EDQUOT, "Das Speicherkontingent ist ausgeschöpft."},
    {EROFS, "Das Volume ist schreibgeschützt."},
    {EBUSY, "Das Objekt wird gerade verwendet."},
    {ETXTBSY, "Die Datei wird gerade ausgeführt."},
    {EXDEV, "Das Objekt kann nicht auf ein anderes Volume verschoben werden."},
    {ENAMETOOLONG, "Der Name ist zu lang."},
    {ELOOP, "Der Pfad enthält zu viele symbolische Links."},
    {EIO, "Beim Lesen oder Schreiben ist ein Ein-/Ausgabefehler aufgetreten."},
    {ENOMEM, "Es ist nicht genügend Arbeitsspeicher verfügbar."},
    {EMFILE, "Es sind zu viele Dateien geöffnet."},
    {ENFILE, "Es sind zu viele Dateien geöffnet."},
    {EFBIG, "Die Datei ist zu groß."},
    {EINVAL, "Ein Argument ist ungültig."},
    {ENOTSUP, "Der Vorgang wird nicht unterstützt."},
    {ECANCELED, "Der Vorgang wurde abgebrochen."},
    {EINTR, "Der Vorgang wurde unterbrochen."},
    {EAGAIN, "Das Objekt ist vorübergehend nicht verfügbar."},
    {ETIMEDOUT, "Die Zeit für den Vorgang ist abgelaufen."},
    {ESRCH, "Der Prozess existiert nicht."},
    {ENXIO, "Das Gerät ist nicht verfügbar."},
    {ENODEV, "Das Gerät ist nicht verfügbar."},
    {ESTALE, "Die Verbindung zum Netzwerkvolume ist veraltet."},
    {ECONNREFUSED, "Die Verbindung wurde abgelehnt."},
    {ECONNRESET, "Die Verbindung wurde zurückgesetzt."},
    {ENETUNREACH, "Das Netzwerk ist nicht erreichbar."},
    {EHOSTUNREACH, "Der Server ist nicht erreichbar."},
};

// Other categories reuse the same small numbers with different meanings: an iostream failure has
// the value 1, which would read as EPERM here.
bool isErrnoCategory(const std::error_category& category) {
    return category == std::generic_category() || category == std::system_category();
}

// The first match wins, so two names for one number are harmless. A number that is not in the
// table still gets a sentence, with the number in it.
std::string sentence(int value) {
    for (const auto& [number, text] : sentences)
        if (number == value) return std::string(text);
    return "Der Vorgang konnte nicht abgeschlossen werden (Fehlercode " + std::to_string(value) + ").";
}

} // namespace

std::string readableErrorText(const std::error_code& code) {
    if (isErrnoCategory(code.category())) return sentence(code.value());
    return code.message();
}

std::string readableErrorText(const std::exception& error) {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    // The cast gives null for an exception without an error code, so this test has to come before
    // code() is used.
    if (system == nullptr || !isErrnoCategory(system->code().category())) return error.what();

    const std::string text = sentence(system->code().value());
    // Only the first path is named; a second one, as a rename or copy carries, does not appear in
    // the text.
    if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        const std::filesystem::path& path = fileError->path1();
        if (!path.empty()) {
            // A path ending in a slash has an empty filename, so "/a/b/" is shown whole while
            // "/a/b" is shown as "b".
            const std::filesystem::path name = path.filename().empty() ? path : path.filename();
            return "„" + name.string() + "“: " + text;
        }
    }
    return text;
}

std::string readableErrorText(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined behaviour, so it is answered before the try.
    if (!error) return "Unbekannter Fehler.";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return readableErrorText(caught);
    } catch (...) {
        return "Unbekannter Fehler.";
    }
}

} // namespace kestrane
