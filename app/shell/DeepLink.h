#pragma once

#include "engine/foundation/AppArea.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kestrane::ui {

// Links of the form <scheme>://open/<area>, from widgets, notifications and a
// second start of the app.
class DeepLink {
public:
    // The suite's URL scheme, a build setting; the desktop entry registers it as
    // x-scheme-handler/<scheme>.
    static QString scheme();

    // The available areas the links name, in the order given; links that name
    // none are skipped. An empty scheme stands for a build without a configured
    // scheme: every link is ignored then.
    static std::vector<AppArea> areas(const QStringList& urls, const QString& scheme);

    // Whether an argument of the command line is meant as a link rather than an
    // option.
    static bool looksLikeLink(const QString& argument);

    static QString url(AppArea area);
};

} // namespace kestrane::ui
