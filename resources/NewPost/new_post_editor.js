// The composer's editor: markdown in a text area, a character count, and the preview in a
// sandboxed frame. Runs in the composer's own script world, beside the page's DOM.
(function () {
  'use strict';
  const editor = document.getElementById('editor');
  const preview = document.getElementById('preview');
  if (!editor || !preview) {
    return;
  }

  // A link counts by its text only, as readers of the post see it.
  function countCharacters(text) {
    const visible = text.replace(/\[([^\]]*)\]\([^)\s]*\)/g, '$1');
    return Array.from(visible.trim()).length;
  }

  // A post that quotes (a line starting with ">") may run longer.
  function isQuotation(text) {
    return /^[ \t]*>/m.test(text);
  }

  function report() {
    const markdown = editor.value;
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (!handlers || !handlers.newPostContentChanged) {
      return;
    }
    handlers.newPostContentChanged.postMessage({
      markdown: markdown,
      count: countCharacters(markdown),
      is_blockquote: isQuotation(markdown),
    });
  }

  editor.addEventListener('input', report);

  const PREVIEW_STYLE =
    '<meta name="color-scheme" content="light dark">' +
    '<style>:root { color-scheme: light dark; }' +
    ' body { font: 15px/1.5 system-ui, sans-serif; color: #1d1d1f; margin: 14px 18px; }' +
    ' a { color: #0b57d0; }' +
    ' @media (prefers-color-scheme: dark) { body { color: #e8e8ea; } a { color: #9ec5ff; } }' +
    '</style>';

  window.VesketNewPostEditor = {
    setText(text) {
      editor.value = typeof text === 'string' ? text : '';
      editor.setSelectionRange(editor.value.length, editor.value.length);
      report();
    },
    markdown() {
      return editor.value;
    },
    togglePreview(html) {
      if (typeof html === 'string' && html.length > 0) {
        // The service's page names no colour scheme: without one the frame draws it in
        // near-black on the dark window. It takes the editor's scheme and text colours; the
        // page's own styles still win over these.
        preview.srcdoc = PREVIEW_STYLE + html;
        preview.hidden = false;
        editor.hidden = true;
        return;
      }
      preview.hidden = true;
      preview.removeAttribute('srcdoc');
      editor.hidden = false;
      editor.focus();
    },
    setPreviewBackground(flag) {
      document.body.classList.toggle('preview-background', Boolean(flag));
    },
  };
  editor.focus();
})();
