import QtQuick
import Ostrel

// While new messages cannot be saved (a full disk): why, that syncing starts
// again by itself, and "Retry now".
NoticeBanner {
    objectName: "syncStoreBanner"
    message: Providers.syncStoreNotice.message
    actionText: qsTr("Retry now")
    onActionTriggered: Providers.syncStoreNotice.retryNow()
}
