// A plain program with one window, for the island's occupancy tests: it maps a window of the given
// type and frame (`notch_cover dock|normal x y width height`) and stays until it is ended.
#include "app/platform/WindowRoles.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <cstdlib>
#include <cstring>

namespace {

class Cover : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkGreen);
    }
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 6) return 2;
    const bool dock = std::strcmp(argv[1], "dock") == 0;
    Cover window;
    window.setFlags(dock ? Qt::Window | Qt::FramelessWindowHint : Qt::Window);
    window.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    window.setTitle(QStringLiteral("notch cover"));
    using kestrane::ui::WindowRoles;
    WindowRoles::apply(window, {dock ? WindowRoles::Type::dock : WindowRoles::Type::normal,
                                dock ? unsigned(WindowRoles::keepAbove) : 0U, std::nullopt});
    window.show();
    return app.exec();
}
