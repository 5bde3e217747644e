#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// Names from outside set apart from the text around them, so that a name carrying right-to-left
// letters or direction marks ("\u202Etxt.exe.app") turns nothing but itself around: not the words of
// a sentence, not the other names of a list, not the rest of a path. In QML:
// `IsolatedText.path(shownPath)`, after the path was cut to its width (a cut made later could drop
// an isolation's end and leave the rest of the line turned).
class IsolatedText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit IsolatedText(QObject* parent = nullptr) : QObject(parent) {}

    // The name between U+2068 and U+2069 when it holds anything that turns text, else as it is. Marks
    // in it that would end the isolation early (a closing mark without its opening one) or keep it
    // open (an opening mark without its close) are balanced inside it. The engine's sentences and
    // the widget's texts set names apart by the same rule (UnicodeText::isolated), which this is.
    Q_INVOKABLE static QString name(const QString& name);
    // Each of the path's names isolated on its own, the separators between them left outside.
    Q_INVOKABLE static QString path(const QString& path);
    // The names isolated one by one.
    static QStringList each(const QStringList& names);
    // The names isolated one by one and joined by `separator`.
    Q_INVOKABLE static QString joined(const QStringList& names, const QString& separator);
};

} // namespace kestrane::ui
