// The dialog plugin's page interface: alert and confirm go to its (refused) commands.
(() => {
  const shell = window.__BRIVOL__;
  if (!shell) return;
  const message = (text) => shell.core.invoke("plugin:dialog|message", { message: String(text) });
  const confirm = (text) => shell.core.invoke("plugin:dialog|confirm", { message: String(text) });
  shell.dialog = { message, confirm };
  window.alert = (text) => { message(text).catch(() => {}); };
  window.confirm = (text) => confirm(text);
})();
