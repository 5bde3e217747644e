import QtQuick

Rectangle {
    width: 100
    height: 100
    color: "#20242c"
}
