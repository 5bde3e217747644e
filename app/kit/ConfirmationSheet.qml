// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A screen's confirmation sheet: shown over the window exactly while its prompt holds an open
// confirmation. Closing it in any way clears the prompt; confirming closes it first and then
// hands the confirmation to the prompt, which starts the action at most once.
Sheet {
    id: popup

    // A ConfirmationPrompt.
    required property ConfirmationPrompt prompt

    visible: popup.prompt.isOpen

    contentItem: ConfirmationSheetContent {
        id: content

        objectName: "confirmationSheet"
        focus: true
        confirmation: popup.prompt.prepared
        onCancelled: popup.prompt.dismiss()
        onConfirmed: popup.prompt.accept()
    }
    onAccepted: content.confirmByKey()
    onRejected: popup.prompt.dismiss()
    onClosed: popup.prompt.dismiss()
}
