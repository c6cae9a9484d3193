// Tells the reader when the page's text selection comes and goes ("selectionChanged" with
// true or false), once per change. Runs in the reader's script world.
(function () {
    "use strict";

    let hasSelection = false;

    function currentHasSelection() {
        const selection = window.getSelection();
        return !!selection && !selection.isCollapsed && selection.toString().length > 0;
    }

    document.addEventListener("selectionchange", () => {
        const now = currentHasSelection();
        if (now === hasSelection) {
            return;
        }
        hasSelection = now;
        try {
            window.webkit.messageHandlers.selectionChanged.postMessage(now);
        } catch (error) {
            // No handler: the reader is going away.
        }
    });
})();
