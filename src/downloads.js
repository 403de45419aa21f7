// Download script, injected at document start into every page of the main window. Never
// lets an error escape into the page.

// Same-site and blob documents opened in a new window become downloads: a new window would
// go to the system browser, where the user is not logged in and a blob cannot be read.
(function () {
  'use strict';
  try {
    var builtinOpen = window.open;

    // Same origin or a blob; an opaque origin ("null") matches nothing.
    var isLocal = function (url) {
      return url.protocol === 'blob:' || (url.origin !== 'null' && url.origin === location.origin);
    };

    var download = function (href) {
      var a = document.createElement('a');
      a.href = href;
      a.setAttribute('download', '');
      a.style.display = 'none';
      (document.body || document.documentElement).appendChild(a);
      a.click();
      a.remove();
    };

    // Capture phase on the window: runs before every other click listener, the shell's
    // link handler included. Modifier keys make no difference.
    window.addEventListener('click', function (event) {
      try {
        var target = event.target;
        if (!target || target.nodeType !== 1) return;
        var link = target.closest('a[target="_blank"]');
        var href = link && link.href;
        // SVG links have an object as href; links with download download by themselves.
        if (typeof href !== 'string' || !href || link.hasAttribute('download')) return;
        if (!isLocal(new URL(href))) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        download(href);
      } catch (e) {}
    }, true);

    window.open = function (address) {
      // Without an address, or with an empty one, the built-in opens a blank window.
      if (address !== undefined) {
        try {
          var text = String(address);
          var url = text && new URL(text, location.href);
          if (url && isLocal(url)) {
            download(url.href);
            return null;
          }
        } catch (e) {}
      }
      return builtinOpen.apply(this, arguments);
    };
  } catch (e) {}
})();

// The download toast: the page side of the native download hook.
(function () {
  'use strict';
  try {
    var TEXTS = {
      en: { downloading: 'Downloading', saved: 'Saved to Downloads', failed: 'Download failed',
            showMac: 'Show in Finder', showOther: 'Show in folder' },
      de: { downloading: 'Wird heruntergeladen', saved: 'In Downloads gespeichert',
            failed: 'Download fehlgeschlagen', showMac: 'Im Finder zeigen', showOther: 'Im Ordner zeigen' },
      hu: { downloading: 'Letöltés', saved: 'Mentve a Letöltésekbe', failed: 'A letöltés nem sikerült',
            showMac: 'Megjelenítés a Finderben', showOther: 'Megjelenítés a mappában' },
      tr: { downloading: 'İndiriliyor', saved: 'İndirilenler klasörüne kaydedildi',
            failed: 'İndirme başarısız', showMac: "Finder'da göster", showOther: 'Klasörde göster' }
    };
    var lang = String(navigator.language || 'en').slice(0, 2).toLowerCase();
    var t = Object.prototype.hasOwnProperty.call(TEXTS, lang) ? TEXTS[lang] : TEXTS.en;
    var onMac = /mac/i.test(navigator.platform || navigator.userAgent || '');

    var GOLD = '#C6A146';
    var RED = '#C5534B';
    // The box grows with the name up to 600px (and never past the window's left margin)
    // before the name is cut, so ordinary document names are read whole.
    var BOX = 'position:fixed;right:20px;bottom:20px;z-index:2147483647;' +
      'max-width:min(600px,calc(100vw - 70px));' +
      'display:flex;align-items:center;gap:12px;padding:12px 14px;border-radius:12px;' +
      'font:13px/1.4 -apple-system,Segoe UI,system-ui,sans-serif;background:#2E2C2B;color:#FEFBF6;' +
      'border:1px solid rgba(198,161,70,.55);box-shadow:0 8px 28px rgba(0,0,0,.28);' +
      'transition:opacity .2s,transform .2s;opacity:0;transform:translateY(8px);' +
      'pointer-events:none;visibility:hidden';
    var FADE_MS = 200;
    var BUTTON = 'flex:none;cursor:pointer;border:0;border-radius:8px;padding:6px 10px;font:inherit;' +
      'font-weight:600;background:' + GOLD + ';color:#2E2C2B';

    var box = null;
    var hideTimer = 0;
    var goneTimer = 0;
    var shown = false;

    // A hidden toast is out of the page's way at once: no clicks (they reach the page below),
    // no focus, nothing for assistive technology. Once the fade-out is over it is not drawn
    // at all, so nothing of it can be hit later, whatever the page's styles do.
    var hide = function () {
      shown = false;
      if (!box) return;
      box.style.opacity = '0';
      box.style.transform = 'translateY(8px)';
      box.style.pointerEvents = 'none';
      box.inert = true;
      box.setAttribute('aria-hidden', 'true');
      var hidden = box;
      clearTimeout(goneTimer);
      goneTimer = setTimeout(function () { hidden.style.visibility = 'hidden'; }, FADE_MS);
    };

    var unhide = function () {
      shown = true;
      clearTimeout(goneTimer);
      box.style.visibility = 'visible';
      box.style.pointerEvents = 'auto';
      box.inert = false;
      box.removeAttribute('aria-hidden');
    };

    var reveal = function (path) {
      // A button that is no longer shown does nothing, even if something still reaches it.
      if (!shown) return;
      try {
        var invoke = window.__dorviInvoke;
        if (typeof invoke === 'function') {
          var answer = invoke('plugin:opener|reveal_item_in_dir', { paths: [path] });
          if (answer && typeof answer.then === 'function') answer.then(null, function () {});
        }
      } catch (e) {}
      hide();
    };

    var element = function (tag, css) {
      var el = document.createElement(tag);
      el.style.cssText = css;
      return el;
    };

    // Every report replaces the notice before it, whatever download it was about.
    var show = function (message, running, error, path) {
      var body = document.body;
      if (!body) return;
      if (!box || !box.isConnected) {
        box = element('div', BOX);
        box.setAttribute('role', 'status');
        box.setAttribute('aria-live', 'polite');
        body.appendChild(box);
      }
      box.textContent = '';
      unhide();

      var dot = element('span', 'width:8px;height:8px;border-radius:50%;flex:none;background:' + (error ? RED : GOLD));
      if (running && dot.animate) {
        dot.animate([{ opacity: 0.3 }, { opacity: 1 }], { duration: 700, direction: 'alternate', iterations: Infinity });
      }
      var text = element('span', 'min-width:0;white-space:nowrap;overflow:hidden;text-overflow:ellipsis');
      text.textContent = message;
      text.title = message;
      box.appendChild(dot);
      box.appendChild(text);
      if (path) {
        var button = element('button', BUTTON);
        button.type = 'button';
        button.textContent = onMac ? t.showMac : t.showOther;
        button.addEventListener('click', function () { reveal(path); });
        box.appendChild(button);
      }

      var fadeIn = box;
      requestAnimationFrame(function () {
        if (!shown || fadeIn !== box) return;
        fadeIn.style.opacity = '1';
        fadeIn.style.transform = 'none';
      });
      clearTimeout(hideTimer);
      if (!running) hideTimer = setTimeout(hide, error ? 7000 : 8000);
    };

    var report = function (label, name, running, error, path) {
      try {
        show(label + ': ' + name, running, error, path);
      } catch (e) {}
    };

    window.__dorviDownload = {
      start: function (name) { report(t.downloading, name, true, false, null); },
      done: function (name, path) {
        report(t.saved, name, false, false, typeof path === 'string' && path ? path : null);
      },
      fail: function (name) { report(t.failed, name, false, true, null); }
    };
  } catch (e) {}
})();
