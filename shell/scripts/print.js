// window.print asks the application to print the page and returns the promise of that
// call.
(function () {
  'use strict';
  var invoke = window.__dorviInvoke;
  if (typeof invoke !== 'function') return;

  window.print = function print() {
    return invoke('plugin:webview|print', {});
  };
})();
