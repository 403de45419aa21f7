// Connection guard: the no-internet screen and the reachability probe. Injected at document
// start into every page of the main window; acts only on the embedded pages and on the
// service's own hosts, and never lets an error escape into the page.
(function () {
  'use strict';
  var SCHEME = '@DORVI_APP_SCHEME@';
  var SERVICE_HOST = '@DORVI_SERVICE_HOST@';
  var WWW_HOST = '@DORVI_WWW_HOST@';
  var ID = 'dorvi-offline';
  var PROBE_TIMEOUT_MS = 6000;

  var local, texts;
  try {
    local = location.protocol === SCHEME + ':' || location.hostname === SCHEME + '.localhost';
    if (!local && location.hostname !== SERVICE_HOST && location.hostname !== WWW_HOST) return;

    var TABLE = {
      en: {
        title: "You're offline",
        body: 'Dorvi needs an internet connection. Check your Wi-Fi or network cable, then try again.',
        retry: 'Try again',
        checking: 'Checking connection...'
      },
      de: {
        title: 'Keine Internetverbindung',
        body: 'Dorvi benötigt eine Internetverbindung. Prüfe dein WLAN oder Netzwerkkabel und versuche es erneut.',
        retry: 'Erneut versuchen',
        checking: 'Verbindung wird geprüft...'
      },
      hu: {
        title: 'Nincs internetkapcsolat',
        body: 'A Dorvi működéséhez internetkapcsolat szükséges. Ellenőrizd a Wi-Fi-t vagy a hálózati kábelt, majd próbáld újra.',
        retry: 'Újrapróbálom',
        checking: 'Kapcsolat ellenőrzése...'
      },
      tr: {
        title: 'İnternet bağlantısı yok',
        body: 'Dorvi için internet bağlantısı gerekir. Wi-Fi veya ağ kablonuzu kontrol edip tekrar deneyin.',
        retry: 'Tekrar dene',
        checking: 'Bağlantı kontrol ediliyor...'
      }
    };
    var lang = String(navigator.language || 'en').slice(0, 2).toLowerCase();
    texts = TABLE[lang] || TABLE.en;
  } catch (e) {
    return;
  }

  // The style element lives inside the screen, so even the root custom properties apply
  // only while the screen is up and leave with it.
  var CSS =
    ':root{--bg:#FEFBF6;--fg:#2B2A28;--mut:#6B675F;--brand:#C6A146}' +
    '@media (prefers-color-scheme:dark){:root{--bg:#1F1E1C;--fg:#FEFBF6;--mut:#A8A398}}' +
    '#dorvi-offline{position:fixed;inset:0;z-index:2147483647;display:flex;align-items:center;' +
    'justify-content:center;background:var(--bg);color:var(--fg);' +
    "font:15px/1.6 -apple-system,BlinkMacSystemFont,'Helvetica Neue',sans-serif;padding:24px;text-align:center}" +
    '#dorvi-offline .card{max-width:380px}' +
    '#dorvi-offline img{width:64px;height:64px;border-radius:16px;margin-bottom:24px}' +
    '#dorvi-offline h1{font-size:22px;font-weight:600;margin:0 0 8px;letter-spacing:-0.01em}' +
    '#dorvi-offline p{margin:0 0 24px;color:var(--mut)}' +
    '#dorvi-offline button{-webkit-appearance:none;appearance:none;border:0;border-radius:10px;' +
    'background:var(--brand);color:#1F1E1C;font:inherit;font-weight:600;padding:10px 22px;' +
    'cursor:pointer;transition:transform .15s ease,opacity .15s ease}' +
    '#dorvi-offline button:hover{transform:translateY(-1px)}' +
    '#dorvi-offline button:active{transform:scale(.97)}' +
    '#dorvi-offline button:disabled{opacity:.6;cursor:default;transform:none}' +
    // The screen is a modal dialog in the browser's top layer (see raise()): nothing of the
    // engine's or the page's dialog styling may show.
    'dialog#dorvi-offline{margin:0;border:0;border-radius:0;width:auto;height:auto;max-width:none;' +
    'max-height:none;box-shadow:none;outline:none;opacity:1;transform:none;overflow:auto}' +
    'dialog#dorvi-offline::backdrop{background:transparent}';

  // A show() that waits for the document element; a second show() or a hide() in the
  // meantime must neither build a second screen nor bring back a hidden one.
  var pending = null;

  function safe(fn) {
    return function () {
      try {
        return fn.apply(this, arguments);
      } catch (e) {
        return undefined;
      }
    };
  }

  // Any answer at all proves the host reachable: the response is opaque, so an error
  // status looks the same as success. Resolves false on failure or after the timeout.
  function reachable() {
    return new Promise(function (resolve) {
      var timer;
      function done(ok) {
        clearTimeout(timer);
        resolve(ok);
      }
      try {
        var controller = new AbortController();
        timer = setTimeout(function () { controller.abort(); }, PROBE_TIMEOUT_MS);
        fetch('https://' + SERVICE_HOST + '/robots.txt', {
          mode: 'no-cors',
          cache: 'no-store',
          signal: controller.signal
        }).then(function () { done(true); }, function () { done(false); });
      } catch (e) {
        done(false);
      }
    });
  }

  // The top layer. A modal <dialog>, an open popover or an element in full screen paints
  // above every z-index, so the screen lives there itself: it is a modal dialog, opened
  // last, which also makes the page behind it inert. The page's popovers that opening it
  // closes are opened again when the screen goes; full screen is left (the engine allows
  // entering it again only from a user's gesture). When the page puts something new into
  // the top layer while the screen is up, the screen is moved back on top.
  var closedPopovers = [];
  var watcher = null;
  var raising = false;
  var ownCloses = 0;  // close events still to come from raise() itself

  function isOurs(node) {
    var screen = document.getElementById(ID);
    return !!screen && (node === screen || screen.contains(node));
  }

  function leaveFullscreen() {
    if (document.fullscreenElement && document.exitFullscreen) {
      document.exitFullscreen().catch(function () {});
    } else if (document.webkitFullscreenElement && document.webkitExitFullscreen) {
      document.webkitExitFullscreen();
    }
  }

  function openPopovers() {
    try {
      return Array.prototype.slice.call(document.querySelectorAll(':popover-open'));
    } catch (e) {
      return [];  // no popovers in this engine
    }
  }

  function raise(screen) {
    if (typeof screen.showModal !== 'function' || raising) return;
    raising = true;
    try {
      leaveFullscreen();
      var before = openPopovers();
      if (screen.open) {
        ownCloses++;
        screen.close();
      }
      screen.showModal();
      before.forEach(function (popover) {
        if (!isOurs(popover) && closedPopovers.indexOf(popover) < 0 &&
            !popover.matches(':popover-open')) {
          closedPopovers.push(popover);
        }
      });
    } finally {
      raising = false;
    }
  }

  function watchTopLayer(screen) {
    var again = safe(function () {
      if (document.getElementById(ID) === screen) raise(screen);
    });
    var onClose = safe(function () {
      if (ownCloses > 0) {
        ownCloses--;
        if (screen.open) return;
      }
      again();
    });
    // Escape would close the dialog; the screen goes only with the connection's return
    // (and comes straight back should the engine close it anyway).
    screen.addEventListener('cancel', function (event) { event.preventDefault(); });
    screen.addEventListener('close', onClose);
    var observer = new MutationObserver(safe(function (records) {
      for (var i = 0; i < records.length; i++) {
        var node = records[i].target;
        if (!isOurs(node) && node.tagName === 'DIALOG' && node.hasAttribute('open')) {
          again();
          return;
        }
      }
    }));
    observer.observe(document, { attributes: true, attributeFilter: ['open'], subtree: true });
    var onToggle = safe(function (event) {
      if (!isOurs(event.target) && event.newState === 'open') again();
    });
    var onFullscreen = safe(function () {
      if (document.fullscreenElement || document.webkitFullscreenElement) again();
    });
    document.addEventListener('toggle', onToggle, true);
    document.addEventListener('fullscreenchange', onFullscreen, true);
    document.addEventListener('webkitfullscreenchange', onFullscreen, true);
    watcher = function () {
      observer.disconnect();
      screen.removeEventListener('close', onClose);
      document.removeEventListener('toggle', onToggle, true);
      document.removeEventListener('fullscreenchange', onFullscreen, true);
      document.removeEventListener('webkitfullscreenchange', onFullscreen, true);
    };
  }

  function lowerAndRestore(screen) {
    if (watcher) watcher();
    watcher = null;
    ownCloses = 0;
    if (screen.open && typeof screen.close === 'function') screen.close();
    var popovers = closedPopovers;
    closedPopovers = [];
    popovers.forEach(function (popover) {
      try {
        if (popover.isConnected && !popover.matches(':popover-open')) popover.showPopover();
      } catch (e) {
        // The page changed it meanwhile; leave it as the page has it.
      }
    });
  }

  function element(tag, text) {
    var node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function build(onRetry) {
    if (document.getElementById(ID)) return;
    var modal = typeof HTMLDialogElement === 'function' &&
      typeof HTMLDialogElement.prototype.showModal === 'function';
    var screen = element(modal ? 'dialog' : 'div');
    screen.id = ID;
    // Opening the dialog focuses the screen itself, not the button: no focus ring until
    // the user reaches for the keyboard.
    if (modal) {
      screen.tabIndex = -1;
      screen.autofocus = true;
    }
    screen.setAttribute('role', 'alert');
    screen.appendChild(element('style', CSS));
    var card = element('div');
    card.className = 'card';
    if (local) {
      var logo = element('img');
      logo.alt = '';
      logo.src = 'logo.png';
      card.appendChild(logo);
    }
    card.appendChild(element('h1', texts.title));
    card.appendChild(element('p', texts.body));
    var button = element('button', texts.retry);
    button.type = 'button';
    button.addEventListener('click', safe(function () {
      if (button.disabled) return;
      button.disabled = true;
      button.textContent = texts.checking;
      reachable().then(safe(function (ok) {
        button.disabled = false;
        button.textContent = texts.retry;
        if (!ok) return;
        hide();
        if (typeof onRetry === 'function') onRetry();
      }));
    }));
    card.appendChild(button);
    screen.appendChild(card);
    document.documentElement.appendChild(screen);
    if (modal) {
      try {
        raise(screen);
        watchTopLayer(screen);
      } catch (e) {
        // Still a full-window cover by its z-index, as without a top layer.
      }
    }
  }

  function show(onRetry) {
    if (pending || document.getElementById(ID)) return;
    if (document.documentElement) {
      build(onRetry);
      return;
    }
    pending = { onRetry: onRetry };
    document.addEventListener('DOMContentLoaded', safe(function () {
      var request = pending;
      pending = null;
      if (request) build(request.onRetry);
    }));
  }

  function hide() {
    pending = null;
    var screen = document.getElementById(ID);
    if (!screen) return;
    try {
      lowerAndRestore(screen);
    } finally {
      screen.remove();
    }
  }

  window.__dorviOffline = { reachable: reachable, show: safe(show), hide: safe(hide) };

  // The embedded pages decide for themselves; only the live site is watched.
  if (local) return;
  var reload = function () { location.reload(); };
  try {
    window.addEventListener('offline', safe(function () { show(reload); }));
    window.addEventListener('online', safe(function () {
      reachable().then(safe(function (ok) {
        if (!ok || !document.getElementById(ID)) return;
        hide();
        reload();
      }));
    }));
    if (navigator.onLine === false) show(reload);
  } catch (e) {
    // Never disturb the page.
  }
})();
