// Tells the reader about a plain click on an image ("imageClicked" with "image_url", the
// image's resolved address, "image_src", its src attribute as written, and "anchor_href",
// the enclosing link's address when there is one). The reader shows the image itself, so
// the click does not follow the link. Only real clicks count. Runs in the reader's world.
(function () {
    "use strict";

    document.addEventListener("click", (event) => {
        if (!event.isTrusted || event.button !== 0 || event.metaKey || event.ctrlKey ||
            event.shiftKey || event.altKey) {
            return;
        }
        const target = event.target;
        const image = target && target.closest ? target.closest("img") : null;
        if (!image) {
            return;
        }
        const body = {
            image_url: image.currentSrc || image.src || "",
            image_src: image.getAttribute("src") || ""
        };
        const link = image.closest("a[href]");
        if (link && typeof link.href === "string") {
            body.anchor_href = link.href;
        }
        event.preventDefault();
        try {
            window.webkit.messageHandlers.imageClicked.postMessage(body);
        } catch (error) {
            // No handler: the reader is going away.
        }
    }, true);
})();
