// The reader's page runtime, window.vesketDetail. It runs in the reader's own script world:
// the page's scripts share the DOM with it but can neither see, call nor replace it.
//
// Text offsets. Selection payloads and highlight records locate text by offsets that count
// UTF-16 code units (JavaScript string length) of the Text nodes inside the content element
// (#vesket-content), in document order, leaving out Text nodes that sit inside script, style,
// noscript or template elements. Offset 0 is the start of the content. A point inside a counted
// Text node is the units of all earlier counted nodes plus its offset in that node; a point
// between nodes is the units of all counted nodes before it. The end offset is exclusive.
// Layout, CSS, white-space collapsing and the way Text nodes happen to be split play no part,
// so the highlight marks drawn here (which split and wrap Text nodes) never move an offset, and
// the same entry always counts the same way. The title and the author line lie outside the
// content: a selection there has offsets 0 and 0.
(function () {
    "use strict";

    const CONTENT_ID = "vesket-content";
    const SKIPPED_ELEMENTS = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE"]);
    const MARK_CLASS = "vesket-highlight";

    function post(name, body) {
        try {
            window.webkit.messageHandlers[name].postMessage(body);
        } catch (error) {
            // No handler: the reader is going away.
        }
    }

    function contentRoot() {
        return document.getElementById(CONTENT_ID);
    }

    function isCounted(node, root) {
        for (let parent = node.parentNode; parent && parent !== root; parent = parent.parentNode) {
            if (parent.nodeType === Node.ELEMENT_NODE &&
                SKIPPED_ELEMENTS.has(String(parent.nodeName).toUpperCase())) {
                return false;
            }
        }
        return true;
    }

    // The counted Text nodes of the content, in document order.
    function countedTextNodes(root) {
        const nodes = [];
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            if (isCounted(node, root)) {
                nodes.push(node);
            }
        }
        return nodes;
    }

    // The offset of the boundary point (container, offset), which lies inside the root.
    function offsetOfPoint(nodes, container, offset) {
        const point = document.createRange();
        point.setStart(container, offset);
        let count = 0;
        for (const text of nodes) {
            if (text === container) {
                return count + Math.min(offset, text.length);
            }
            // A Text node that is not the container lies wholly before or after the point.
            if (point.comparePoint(text, 0) < 0) {
                count += text.length;
            } else {
                break;
            }
        }
        return count;
    }

    // The selection's range clipped to the content, or null when they do not meet.
    function clippedSelectionRange(root) {
        const selection = window.getSelection();
        if (!selection || selection.rangeCount === 0 || selection.isCollapsed) {
            return null;
        }
        const range = selection.getRangeAt(0).cloneRange();
        const content = document.createRange();
        content.selectNodeContents(root);
        if (content.comparePoint(range.startContainer, range.startOffset) > 0 ||
            content.comparePoint(range.endContainer, range.endOffset) < 0) {
            return null;
        }
        if (content.comparePoint(range.startContainer, range.startOffset) < 0) {
            range.setStart(root, 0);
        }
        if (content.comparePoint(range.endContainer, range.endOffset) > 0) {
            range.setEnd(root, root.childNodes.length);
        }
        return range;
    }

    function getSelectionPayload() {
        const selection = window.getSelection();
        const selectedText = selection ? selection.toString() : "";
        if (!selectedText.length) {
            return null;
        }
        const root = contentRoot();
        const range = root ? clippedSelectionRange(root) : null;
        if (!range) {
            return { selection_text: selectedText, start_offset: 0, end_offset: 0 };
        }
        const nodes = countedTextNodes(root);
        const start = offsetOfPoint(nodes, range.startContainer, range.startOffset);
        const end = offsetOfPoint(nodes, range.endContainer, range.endOffset);
        if (end <= start) {
            return { selection_text: selectedText, start_offset: 0, end_offset: 0 };
        }
        // What the user sees when the whole selection lies in the content; else the part of
        // it that the offsets cover.
        const whole = selection.getRangeAt(0);
        const isWhole = range.compareBoundaryPoints(Range.START_TO_START, whole) === 0 &&
                        range.compareBoundaryPoints(Range.END_TO_END, whole) === 0;
        return {
            selection_text: isWhole ? selectedText : range.toString(),
            start_offset: start,
            end_offset: end
        };
    }

    function clearSelection() {
        const selection = window.getSelection();
        if (selection) {
            selection.removeAllRanges();
        }
        return null;
    }

    // Highlights drawn by the runtime; only these are ever unwrapped.
    let drawnMarks = [];

    function removeDrawnHighlights() {
        const parents = new Set();
        for (const mark of drawnMarks) {
            const parent = mark.parentNode;
            if (!parent) {
                continue;
            }
            while (mark.firstChild) {
                parent.insertBefore(mark.firstChild, mark);
            }
            parent.removeChild(mark);
            parents.add(parent);
        }
        drawnMarks = [];
        for (const parent of parents) {
            if (parent.isConnected) {
                parent.normalize();
            }
        }
    }

    function hoverIdentifier(record) {
        const highlightID = record.highlight_id;
        if (highlightID !== undefined && highlightID !== null && String(highlightID).length) {
            return String(highlightID);
        }
        return record.id === undefined || record.id === null ? "" : String(record.id);
    }

    function makeMark(identifier) {
        const mark = document.createElement("mark");
        mark.className = MARK_CLASS;
        mark.dataset.vesketHighlightId = identifier;
        mark.addEventListener("mouseenter", (event) => {
            if (event.isTrusted) {
                post("highlightHover", { event: "mouseover", highlight_id: identifier });
            }
        });
        mark.addEventListener("mouseleave", (event) => {
            if (event.isTrusted) {
                post("highlightHover", { event: "mouseout", highlight_id: identifier });
            }
        });
        return mark;
    }

    function drawHighlight(root, start, end, identifier) {
        // Pieces first, then wrapping: splitting changes the node list.
        const pieces = [];
        let count = 0;
        for (const text of countedTextNodes(root)) {
            const from = Math.max(start, count);
            const to = Math.min(end, count + text.length);
            if (from < to) {
                pieces.push({ text: text, from: from - count, to: to - count });
            }
            count += text.length;
            if (count >= end) {
                break;
            }
        }
        for (const piece of pieces) {
            let target = piece.text;
            if (piece.from > 0) {
                target = target.splitText(piece.from);
            }
            if (piece.to - piece.from < target.length) {
                target.splitText(piece.to - piece.from);
            }
            // White space between block elements (table rows, list items) stays unwrapped.
            if (!target.data.trim().length || !target.parentNode) {
                continue;
            }
            const mark = makeMark(identifier);
            target.parentNode.insertBefore(mark, target);
            mark.appendChild(target);
            drawnMarks.push(mark);
        }
    }

    function restoreHighlights(records) {
        removeDrawnHighlights();
        const root = contentRoot();
        if (!root || !Array.isArray(records)) {
            return null;
        }
        for (const record of records) {
            if (!record || typeof record !== "object") {
                continue;
            }
            const start = Math.max(0, Math.floor(Number(record.start_offset)));
            const end = Math.floor(Number(record.end_offset));
            if (!Number.isFinite(start) || !Number.isFinite(end) || end <= start) {
                continue;
            }
            drawHighlight(root, start, end, hoverIdentifier(record));
        }
        return null;
    }

    function scrollLookback(payload) {
        const options = payload && typeof payload === "object" ? payload : {};
        const inset = Math.max(0, Number(options.scroll_inset) || 0);
        const step = Math.max(window.innerHeight - inset, 40);
        window.scrollBy({ top: options.is_forward ? step : -step, behavior: "smooth" });
        return null;
    }

    // The live theme: the same rules as the style block written into the template, set
    // through the style API so that a value the engine does not accept is simply dropped.
    const THEME_RULES = [
        [":root", [["--reader-highlight-background", "reader_highlight_background"],
                   ["--reader-highlight-text", "reader_highlight_text"]]],
        ["html, body", [["background-color", "background_hex"], ["color", "text_color"]]],
        ["body, .content, .lookback", [["font-family", "font_css"],
                                       ["font-size", "content_font_size"]]],
        [".lookback", [["color", "text_color"]]],
        [".post-title", [["font-family", "font_css"], ["font-size", "title_font_size"],
                         ["color", "text_color"]]],
        [".post-content, p, li, td, th, pre", [["font-family", "font_css"],
                                               ["font-size", "content_font_size"],
                                               ["color", "text_color"]]],
        ["blockquote", [["color", "quote_color"], ["border-left-color", "quote_border_color"]]],
        ["a, .lookback a", [["color", "link_color"]]]
    ];

    function themeValue(payload, key) {
        const value = payload[key];
        if (typeof value === "number" && Number.isFinite(value)) {
            return value.toFixed(2) + "px";
        }
        return typeof value === "string" ? value : null;
    }

    function applyPreferredTextSettings(payload) {
        if (!payload || typeof payload !== "object") {
            return null;
        }
        let style = document.getElementById("vesket-live-theme");
        if (!style) {
            style = document.createElement("style");
            style.id = "vesket-live-theme";
            (document.head || document.documentElement).appendChild(style);
        }
        style.textContent = "";
        const sheet = style.sheet;
        if (!sheet) {
            return null;
        }
        for (const [selector, declarations] of THEME_RULES) {
            const index = sheet.insertRule(selector + " {}", sheet.cssRules.length);
            const rule = sheet.cssRules[index];
            for (const [property, key] of declarations) {
                const value = themeValue(payload, key);
                if (value !== null) {
                    rule.style.setProperty(property, value);
                }
            }
        }
        return null;
    }

    // Lookback section colours: each box carries a light and a dark colour; the box takes
    // the one that suits the background, with the opacity each use of it wants.
    const RECAP_DECLARATIONS = [
        ["background-color", "80"],
        ["--recap-topics-background", "e6"],
        ["--recap-blockquote-background", "99"],
        ["--recap-blockquote-border", "ff"]
    ];

    function normalizedRecapColor(text) {
        const value = String(text || "").trim().toLowerCase();
        const match = /^#([0-9a-f]{3,8})$/.exec(value);
        if (!match || ![3, 4, 6, 8].includes(match[1].length)) {
            return "";
        }
        let digits = match[1];
        if (digits.length <= 4) {
            digits = digits.split("").map((digit) => digit + digit).join("");
        }
        return "#" + digits.slice(0, 6);
    }

    function applyLookbackColors(payload) {
        const dark = !!(payload && payload.is_dark_theme);
        document.documentElement.classList.toggle("vesket-dark", dark);
        for (const box of document.querySelectorAll("div.lookback")) {
            const light = normalizedRecapColor(box.getAttribute("data-color-light"));
            const darkColor = normalizedRecapColor(box.getAttribute("data-color-dark")) ||
                              normalizedRecapColor(box.getAttribute("data-color-right"));
            const chosen = dark ? (darkColor || light) : (light || darkColor);
            if (!chosen) {
                continue;
            }
            for (const [property, opacity] of RECAP_DECLARATIONS) {
                box.style.setProperty(property, chosen + opacity);
            }
        }
        return null;
    }

    // The link of the main document that the latest click activated. The reader asks for it
    // when a user's link click comes up for decision: a click inside an embedded frame never
    // reaches this document, so a navigation without a matching click is the frame's own.
    const LINK_CLICK_WINDOW_MS = 1000;
    let activatedLink = null;

    function linkHref(link) {
        if (typeof link.href === "string") {
            return link.href;
        }
        // SVG links keep their address in an animated string.
        const written = link.href && link.href.baseVal;
        try {
            return written ? new URL(written, document.baseURI).href : "";
        } catch (error) {
            return "";
        }
    }

    window.addEventListener("click", (event) => {
        const target = event.target;
        const element = target && target.nodeType === Node.ELEMENT_NODE ? target
                                                                        : target && target.parentElement;
        const link = element && element.closest ? element.closest("a[href], area[href]") : null;
        activatedLink = link ? { href: linkHref(link), time: performance.now() } : null;
    }, true);

    function takeActivatedLink() {
        const link = activatedLink;
        activatedLink = null;
        if (!link || performance.now() - link.time > LINK_CLICK_WINDOW_MS) {
            return null;
        }
        return link.href;
    }

    Object.defineProperty(window, "vesketDetail", {
        value: Object.freeze({
            getSelectionPayload: getSelectionPayload,
            clearSelection: clearSelection,
            restoreHighlights: restoreHighlights,
            scrollLookback: scrollLookback,
            applyPreferredTextSettings: applyPreferredTextSettings,
            applyLookbackColors: applyLookbackColors,
            takeActivatedLink: takeActivatedLink
        }),
        writable: false,
        configurable: false
    });
})();
