import QtQuick

// A sentence whose parts are set in colours of their own (and bold where asked): `parts` is a list of
// { text, color, bold }. Each part's text is shown as written, whatever it holds: the markup that
// colours it is made here alone, around escaped text, so no part can add markup of its own.
Text {
    id: sentence

    property var parts: []

    function escaped(plain) {
        return String(plain).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
    }

    textFormat: Text.StyledText
    text: {
        let styled = "";
        for (const part of sentence.parts) {
            let piece = sentence.escaped(part.text ?? "");
            if (part.color !== undefined)
                piece = "<font color=\"" + sentence.escaped(part.color) + "\">" + piece + "</font>";
            if (part.bold)
                piece = "<b>" + piece + "</b>";
            styled += piece;
        }
        return styled;
    }
}
