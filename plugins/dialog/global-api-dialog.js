// __dorvi.dialog: native message dialogs (and the open and save dialogs, which no page
// is granted).
(function () {
  'use strict';
  var api = window.__dorvi, invoke = window.__dorviInvoke;
  if (!api || typeof invoke !== 'function' || api.dialog) return;

  function message(text, options, buttons) {
    var o = typeof options === 'string' ? { title: options } : options || {};
    var args = { message: String(text) };
    if (o.title !== undefined) args.title = o.title;
    if (o.kind !== undefined) args.kind = o.kind;
    args.buttons = o.buttons || buttons;
    if (args.buttons === undefined) delete args.buttons;
    return invoke('plugin:dialog|message', args);
  }

  api.dialog = Object.freeze({
    message: function (text, options) { return message(text, options); },
    ask: function (text, options) {
      return message(text, options, 'YesNo').then(function (r) { return r === 'Yes'; });
    },
    confirm: function (text, options) {
      return message(text, options, 'OkCancel').then(function (r) { return r === 'Ok'; });
    },
    open: function (options) { return invoke('plugin:dialog|open', { options: options || {} }); },
    save: function (options) { return invoke('plugin:dialog|save', { options: options || {} }); }
  });
})();
