// The updater plugin's page interface; the windows are granted none of its commands, so the
// page reaches updates only through the program's own update commands.
(() => {
  const shell = window.__BRIVOL__;
  if (!shell) return;
  const check = (options = {}) => shell.core.invoke("plugin:updater|check", { ...options });
  const download = (rid, onEvent) =>
    shell.core.invoke("plugin:updater|download", { rid, onEvent: onEvent ?? null });
  const install = (rid) => shell.core.invoke("plugin:updater|install", { rid });
  const downloadAndInstall = (rid, onEvent) =>
    shell.core.invoke("plugin:updater|download_and_install", { rid, onEvent: onEvent ?? null });
  shell.updater = { check, download, install, downloadAndInstall };
})();
