// window.alert shows a native message dialog and returns at once. window.confirm is left
// to the web engine's own dialog: it must answer synchronously with a boolean, and a
// promise in its place would always read as "yes".
(function () {
  'use strict';
  var invoke = window.__dorviInvoke;
  if (typeof invoke !== 'function') return;

  window.alert = function alert(message) {
    try {
      var text = arguments.length === 0 || message === undefined ? '' : String(message);
      invoke('plugin:dialog|message', { message: text }).catch(function () {});
    } catch (error) {
      // Never throw into the page.
    }
  };
})();
