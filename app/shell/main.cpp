// Start of the Kestrane app. Until the app shell lands, it opens a plain window with the product's name.
#include "app/QmlModuleImports.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrane"));
    QApplication::setOrganizationDomain(QStringLiteral("kestrane.app"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrane"));
    window.resize(1100, 780);
    window.setMinimumSize(1000, 640);
    auto* label = new QLabel(QStringLiteral("Kestrane"), &window);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(32);
    label->setFont(font);
    window.setCentralWidget(label);
    window.show();
    return QApplication::exec();
}
