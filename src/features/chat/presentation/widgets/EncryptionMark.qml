import QtQuick
import Ostrel

// How far an encrypted message's sender is trusted: a green shield when
// verified, an orange outlined one when not, a padlock when unknown.
AppIcon {
    property var verified
    readonly property bool known: verified === true || verified === false

    objectName: "encryptionMark"
    name: verified === true ? "verified_user" : verified === false ? "gpp_maybe" : "lock"
    size: known ? 12 : 10
    color: verified === true ? "#2E7D32" : verified === false ? "#EF6C00" : Providers.theme.colors.outline
}
