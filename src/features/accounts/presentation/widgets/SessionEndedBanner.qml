import QtQuick
import Ostrel

// Once a homeserver signed an account out: which account, and "Sign in
// again" to it.
NoticeBanner {
    objectName: "sessionEndedBanner"
    message: Providers.sessionEndedNotice.message
    actionText: qsTr("Sign in again")
    onActionTriggered: Providers.sessionEndedNotice.signInAgain()
}
