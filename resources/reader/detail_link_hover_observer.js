// Tells the reader the address of the link under the pointer ("linkHover" with the link's
// absolute URL, or the empty text once the pointer has left it). Only real pointer events
// count. Runs in the reader's script world.
(function () {
    "use strict";

    let current = "";

    function post(url) {
        if (url === current) {
            return;
        }
        current = url;
        try {
            window.webkit.messageHandlers.linkHover.postMessage(url);
        } catch (error) {
            // No handler: the reader is going away.
        }
    }

    function linkURL(target) {
        const element = target && target.nodeType === Node.ELEMENT_NODE ? target
                                                                        : target && target.parentElement;
        const link = element && element.closest ? element.closest("a[href]") : null;
        return link && typeof link.href === "string" ? link.href : "";
    }

    document.addEventListener("mouseover", (event) => {
        if (event.isTrusted) {
            post(linkURL(event.target));
        }
    }, true);

    document.addEventListener("mouseout", (event) => {
        // Leaving the page altogether.
        if (event.isTrusted && !event.relatedTarget) {
            post("");
        }
    }, true);
})();
