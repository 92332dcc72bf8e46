if (!location.href.startsWith(origin) || !document.documentElement) return false;
document.documentElement.setAttribute("data-@EVENTS@", batch);
return dispatchEvent(new Event("@EVENTS@"));
