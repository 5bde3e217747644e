// Running texts as the views wrap them: a path from the home stays joined to its "~/".
#include "app/kit/EngineText.h"

#include <QFont>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

// The lines a text wraps into at a width, as the views' Text items break them.
QStringList linesAt(const QString& text, qreal width) {
    QFont font;
    font.setPixelSize(13);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

TEST(EngineText, APathFromTheHomeNeverBreaksAfterItsTilde) {
    const QString detail =
        QStringLiteral("Protokolldateien einzelner Apps, etwa in ~/Library/Logs, bleiben.");
    bool plainBreaksThere = false;
    for (qreal width = 60; width <= 500; width += 1) {
        plainBreaksThere =
            plainBreaksThere || linesAt(detail, width).join('|').contains(QStringLiteral("~/|"));
        const QStringList kept = linesAt(keptTogether(detail), width);
        for (const QString& line : kept)
            EXPECT_FALSE(line.endsWith(QStringLiteral("~/"))) << width << kept.join('|').toStdString();
    }
    EXPECT_TRUE(plainBreaksThere) << "the fixture shows no break to prevent";
    EXPECT_EQ(keptTogether(detail).remove(QChar(0x2060)), detail) << "nothing else changes";
}

} // namespace
} // namespace kestrane::ui
