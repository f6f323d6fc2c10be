import QtQuick
import QtQuick.Controls
import Ostrel

// Shows the router's page stack: outside the shell for the sign-in pages,
// inside the adaptive shell for everything else. Pages that stay in the stack
// across a navigation keep their state.
Item {
    id: routerView
    objectName: "routerView"

    readonly property AppRouter router: Providers.router

    // Keeps the pages the stack shares with `pages` from the bottom up, and
    // replaces the rest. `stack.keys` mirrors the stack's route keys.
    function syncStack(stack, pages) {
        let kept = 0
        while (kept < Math.min(stack.keys.length, pages.length) && stack.keys[kept] === pages[kept].key)
            ++kept
        if (kept === 0)
            stack.clear(StackView.Immediate)
        else if (kept < stack.depth)
            stack.pop(stack.get(kept - 1, StackView.DontLoad), StackView.Immediate)
        const keys = stack.keys.slice(0, kept)
        for (let i = kept; i < pages.length; ++i) {
            stack.push(registry.componentFor(pages[i].screen), registry.propertiesFor(pages[i]), StackView.Immediate)
            keys.push(pages[i].key)
        }
        stack.keys = keys
    }

    function clearStack(stack) {
        stack.clear(StackView.Immediate)
        stack.keys = []
    }

    function sync() {
        if (router.notFound) {
            clearStack(topStack)
            clearStack(shellStack)
            return
        }
        clearStack(router.inShell ? topStack : shellStack)
        syncStack(router.inShell ? shellStack : topStack, router.pages)
        Qt.callLater(keepKeyboardOnPage)
    }

    // Whether the keyboard placed the focus last (the focus is shown then).
    property bool keyboardFocus: false

    function isPage(item) {
        return item === topStack.currentItem || item === shellStack.currentItem
    }

    // A page opened from the keyboard, with the control that opened it gone
    // or hidden with the page it stood on: the keyboard would start again
    // at the window's first control. It goes to the new page's first
    // control instead, unless the page placed it itself.
    function keepKeyboardOnPage() {
        const page = (router.inShell ? shellStack : topStack).currentItem
        const focused = Window.activeFocusItem
        if (!page || !keyboardFocus || (focused && focused !== page && focused !== Window.window.contentItem))
            return
        const first = page.nextItemInFocusChain(true)
        for (let item = first; item; item = item.parent) {
            if (item === page)
                return first.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    Connections {
        target: routerView.Window.window
        function onActiveFocusItemChanged() {
            const focused = routerView.Window.activeFocusItem
            if (focused && focused.visualFocus !== undefined && !routerView.isPage(focused))
                routerView.keyboardFocus = focused.visualFocus
        }
    }

    ScreenRegistry {
        id: registry
    }

    Component.onCompleted: sync()

    Connections {
        target: routerView.router
        function onChanged() { routerView.sync() }
    }

    // Escape and Alt+Left go back wherever the back arrow would; an open
    // dialog or sheet takes Escape first.
    Shortcut {
        objectName: "backShortcut"
        sequences: ["Escape", "Alt+Left", "Back"]
        enabled: routerView.router.canGoBack
        onActivated: routerView.router.back()
    }

    StackView {
        id: topStack
        property var keys: []
        anchors.fill: parent
        visible: !routerView.router.inShell && !routerView.router.notFound
    }

    // The shell, made the first time a page inside it is shown: the sign-in
    // pages outside it need none of its parts.
    Loader {
        id: shell
        readonly property bool inShell: routerView.router.inShell
        anchors.fill: parent
        visible: inShell
        active: false
        onInShellChanged: if (inShell) active = true
        Component.onCompleted: if (inShell) active = true
        source: Qt.resolvedUrl("../widgets/AdaptiveScaffold.qml")
        onLoaded: {
            item.content = shellStack
            item.currentPath = Qt.binding(() => routerView.router.path)
        }
    }

    StackView {
        id: shellStack
        property var keys: []
    }

    NotFoundPage {
        anchors.fill: parent
        visible: routerView.router.notFound
        location: routerView.router.location
    }
}
