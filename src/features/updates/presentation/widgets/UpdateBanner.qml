import QtQuick
import Ostrel

// The banner of an available, downloading, downloaded or failed update; it
// takes no space while there is nothing to show.
Item {
    readonly property bool shown: Providers.update.status !== UpdateNotifier.Idle
                                  && Providers.update.status !== UpdateNotifier.Checking

    visible: shown
    implicitHeight: shown ? 48 : 0
}
