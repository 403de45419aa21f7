// __dorvi.updater: the updater's commands. No page is granted them; the application
// updates itself without the page.
(function () {
  'use strict';
  var api = window.__dorvi, invoke = window.__dorviInvoke;
  if (!api || typeof invoke !== 'function' || api.updater) return;

  function command(name) {
    return function (options) { return invoke('plugin:updater|' + name, options || {}); };
  }
  api.updater = Object.freeze({
    check: command('check'),
    download: command('download'),
    install: command('install'),
    downloadAndInstall: command('download_and_install')
  });
})();
