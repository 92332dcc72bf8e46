// The opener plugin's page interface: some link clicks go to the user's browser.
(() => {
  const shell = window.__BRIVOL__;
  if (!shell) return;
  const openUrl = (url) => shell.core.invoke("plugin:opener|open_url", { url: String(url) });
  shell.opener = { openUrl };
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    let url;
    try { url = new URL(link.href, location.href); } catch { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    openUrl(url.href).catch((error) => console.error(error));
  });
})();
