#pragma once

#include <string>

namespace kestrane {

// How one switching action of the extensions page ended, with one German sentence for the user.
struct ExtensionOutcome {
    enum class Kind {
        done,    // the system now shows the state the user asked for
        changed, // the entry is no longer what the page listed; nothing was done
        failed,  // refused, or the goal was not reached
    };

    Kind kind = Kind::failed;
    std::string message;
    // Every action of the startup-items engine leaves it false.
    bool isSimulated = false;

    static ExtensionOutcome done(std::string message) { return {Kind::done, std::move(message), false}; }
    static ExtensionOutcome failed(std::string message) { return {Kind::failed, std::move(message), false}; }
    // The common outcome of an action that found its entry changed.
    static ExtensionOutcome changed(bool isSimulated = false) {
        return {Kind::changed, changedText(), isSimulated};
    }

    // "Das Objekt hat sich seit dem Laden der Liste geändert. …"
    static const std::string& changedText();

    bool succeeded() const { return kind == Kind::done; }
    const std::string& text() const { return message; }

    bool operator==(const ExtensionOutcome&) const = default;
};

} // namespace kestrane
