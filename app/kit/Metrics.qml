pragma Singleton

import QtQml

// The app's sizes, in logical pixels: the type ramp, the steps of spacing (margins, spacings and
// paddings), of corner radii and of blurs. Views take every such number from here, so a restyle
// or a change of scale is made in this one file:
//     Text { font.pixelSize: Metrics.caption }
//     RowLayout { spacing: Metrics.space8 }
//     Rectangle { radius: Metrics.radius8 }
// Half sizes go through SystemText.points, as font.pixelSize takes whole ones only:
//     font.pointSize: SystemText.points(Metrics.smallCaption)
QtObject {
    // The type ramp, by role, smallest first.
    // The share inside the menu's gauges.
    readonly property int micro: 9
    // Axis labels, the small print under a tile or a row.
    readonly property int footnote: 10
    // Badges and the small upper-case group captions.
    readonly property real smallCaption: 10.5
    // Notes, a row's second line, hints.
    readonly property int caption: 11
    // A figure's label.
    readonly property real figureLabel: 11.5
    // Secondary text beside the body: explanations, list details, compact buttons.
    readonly property int callout: 12
    // A list group's title.
    readonly property real groupTitle: 12.5
    // The standard size of interface text.
    readonly property int body: 13
    // An area's intro and a scan's start text; the primary button.
    readonly property int lead: 14
    // The small titles: a card's value, a stepper's figure.
    readonly property int title3: 15
    // The product's name beside its mark in the island.
    readonly property int wordmark: 19
    // A tile's or a card's figure.
    readonly property int title2: 20
    // A sheet's title, a summary's total.
    readonly property int title: 22
    // An area's title where the area is not there.
    readonly property int placeholderTitle: 24
    // A scan's start title, the keep-awake time left.
    readonly property int largeTitle: 26
    // A figure's value.
    readonly property int figure: 28
    // An area's title in its header.
    readonly property int pageTitle: 30
    // The screen-cleaning title.
    readonly property int display: 40
    // The overview's title.
    readonly property int overviewTitle: 44
    // The screen-cleaning countdown.
    readonly property int countdown: 64
    // The big figure of the overview: the size found.
    readonly property int bigFigure: 74

    // Spacing: margins, spacings between items and paddings, as steps named by their size at the
    // app's scale.
    readonly property int space1: 1
    readonly property int space2: 2
    readonly property int space3: 3
    readonly property int space4: 4
    readonly property int space5: 5
    readonly property int space6: 6
    readonly property int space7: 7
    readonly property int space8: 8
    readonly property int space9: 9
    readonly property int space10: 10
    readonly property int space11: 11
    readonly property int space12: 12
    readonly property int space14: 14
    readonly property int space16: 16
    readonly property int space18: 18
    readonly property int space20: 20
    // An area's inset from the window's edges: its header, banners and lists.
    readonly property int space22: 22
    readonly property int space24: 24
    readonly property int space26: 26
    readonly property int space28: 28
    readonly property int space30: 30
    readonly property int space32: 32
    readonly property int space34: 34
    readonly property int space54: 54

    // Corner radii, as steps named by their size at the app's scale.
    readonly property int radius1: 1
    readonly property int radius2: 2
    readonly property int radius3: 3
    readonly property int radius4: 4
    readonly property int radius5: 5
    readonly property int radius6: 6
    readonly property int radius7: 7
    readonly property int radius8: 8
    readonly property int radius9: 9
    readonly property int radius10: 10
    readonly property int radius11: 11
    readonly property int radius12: 12
    readonly property int radius14: 14
    readonly property int radius15: 15
    // The sidebar's glass panel.
    readonly property int radius16: 16

    // The blur of shadows, glows and fades, as steps named by their size at the app's scale.
    readonly property int blur5: 5
    readonly property int blur6: 6
    readonly property int blur8: 8
    readonly property int blur10: 10
    readonly property int blur15: 15
    readonly property int blur16: 16
}
