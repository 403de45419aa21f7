// Opens links that would leave the window (target "_blank", or Control/Shift held) in
// the system's default browser or handler instead.
(function () {
  'use strict';
  var invoke = window.__dorviInvoke;
  if (typeof invoke !== 'function') return;
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function anchorIn(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      if (path[i] && path[i].tagName === 'A') return path[i];
    }
    return null;
  }

  window.addEventListener('click', function (event) {
    try {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
      var anchor = anchorIn(event);
      if (!anchor || !anchor.href) return;
      if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
      var url = new URL(anchor.href);
      if (schemes.indexOf(url.protocol) < 0) return;
      event.preventDefault();
      invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
    } catch (error) {
      // Never throw into the page.
    }
  });
})();
