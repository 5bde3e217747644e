#pragma once

#include <QString>

namespace kestrane::ui {

// One sentence of the clean-up result banner and how it is coloured.
struct ResultBannerLine {
    enum class Tone {
        plain,     // the text colour
        secondary, // the quieter secondary colour
        attention, // the warning colour: something the user must know about
    };

    QString text;
    Tone tone = Tone::plain;

    bool operator==(const ResultBannerLine&) const = default;
};

// "plain", "secondary", "attention": the names the banner view uses.
QString toString(ResultBannerLine::Tone tone);

} // namespace kestrane::ui
