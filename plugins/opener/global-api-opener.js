// __dorvi.opener: addresses in the default handler, files revealed in the file manager.
(function () {
  'use strict';
  var api = window.__dorvi, invoke = window.__dorviInvoke;
  if (!api || typeof invoke !== 'function' || api.opener) return;

  function withApp(args, app) {
    if (app !== undefined) args['with'] = app;
    return args;
  }
  api.opener = Object.freeze({
    openUrl: function (url, app) { return invoke('plugin:opener|open_url', withApp({ url: String(url) }, app)); },
    openPath: function (path, app) { return invoke('plugin:opener|open_path', withApp({ path: String(path) }, app)); },
    revealItemInDir: function (paths) {
      return invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(paths) ? paths : [paths] });
    }
  });
})();
