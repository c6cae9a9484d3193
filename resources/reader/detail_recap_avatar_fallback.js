// Avatars that fail to load (a dead link in the Lookback summary, mostly) are replaced by a
// neutral silhouette instead of a broken-image box. Runs at document start in every page the
// reader shows, in the reader's script world; the reader never calls it.
(function () {
    "use strict";

    const SILHOUETTE = "data:image/svg+xml," + encodeURIComponent(
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 40">' +
        '<circle cx="20" cy="20" r="20" fill="#9aa0a6"/>' +
        '<circle cx="20" cy="15" r="7" fill="#ffffff"/>' +
        '<path d="M7 34c2-7 8-10 13-10s11 3 13 10z" fill="#ffffff"/></svg>');

    function isAvatar(image) {
        for (let element = image; element && element.nodeType === Node.ELEMENT_NODE;
             element = element.parentElement) {
            if (/avatar/i.test(element.getAttribute("class") || "")) {
                return true;
            }
        }
        return false;
    }

    // Load errors do not bubble; a capturing listener on the document sees them all.
    document.addEventListener("error", (event) => {
        const image = event.target;
        if (!image || image.tagName !== "IMG" || image.dataset.vesketAvatarFallback === "1" ||
            !isAvatar(image)) {
            return;
        }
        image.dataset.vesketAvatarFallback = "1";
        image.removeAttribute("srcset");
        image.src = SILHOUETTE;
    }, true);
})();
