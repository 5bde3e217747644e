import QtQuick

// The screen of an area that this build does not offer yet.
AreaPlaceholder {
    required property AreaDetail detail

    area: detail.module
}
