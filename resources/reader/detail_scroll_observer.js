// Tells the reader whether the page is scrolled away from its top ("scrollChanged" with true
// or false), once per change, so the bar over the page can show. Runs in the reader's world.
(function () {
    "use strict";

    let isScrolledDown = false;

    function update() {
        const top = window.scrollY || document.documentElement.scrollTop || 0;
        const now = top > 0;
        if (now === isScrolledDown) {
            return;
        }
        isScrolledDown = now;
        try {
            window.webkit.messageHandlers.scrollChanged.postMessage(now);
        } catch (error) {
            // No handler: the reader is going away.
        }
    }

    window.addEventListener("scroll", update, { passive: true });
    update();
})();
