#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace kestrane::ui {

// The texts of one confirmation sheet. Headline and button are fixed when the record is built;
// callers may adjust the explanation, the command and the button kind on a copy afterwards.
class Confirmation {
public:
    Confirmation(QString title, QString theMessage, std::optional<QString> theCommand, QString button,
                 bool destructive)
        : message(std::move(theMessage)), command(std::move(theCommand)), isDestructive(destructive),
          title_(std::move(title)), button_(std::move(button)) {}

    // Shown bold at the top.
    const QString& title() const { return title_; }
    // The confirming button's title, shown verbatim.
    const QString& button() const { return button_; }

    // The explanation under the headline; empty shows none.
    QString message;
    // The exact command text the action will run, shown under "Befehl"; absent when nothing runs
    // as a command (an empty text still shows the box).
    std::optional<QString> command;
    // The confirming button is red and prominent, and Return does not press it.
    bool isDestructive;

    friend bool operator==(const Confirmation&, const Confirmation&) = default;

private:
    QString title_;
    QString button_;
};

} // namespace kestrane::ui
