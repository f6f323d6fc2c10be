import QtQuick
import QtQuick.Layouts
import Ostrel

// `plainText` with every occurrence of `query` (any case) in bold on the
// primary container colour, at most `maxLines` lines. Rich text keeps no
// line limit of its own, so the marked form is cut at that many lines
// where a layout places it.
AppText {
    id: highlighted

    property string plainText
    property string query
    property int maxLines: 2

    readonly property bool marking: query.length > 0

    text: marking ? StringX.highlightMarkup(plainText, query, Providers.theme.colors.primaryContainer) : plainText
    textFormat: marking ? Text.RichText : Text.PlainText
    maximumLineCount: maxLines
    elide: Text.ElideRight
    clip: marking
    Layout.maximumHeight: marking ? maxLines * metrics.lineSpacing : Number.POSITIVE_INFINITY

    FontMetrics {
        id: metrics
        font: highlighted.font
    }
}
