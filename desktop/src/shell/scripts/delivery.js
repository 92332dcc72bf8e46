return location.href.startsWith(origin) && dispatchEvent(new CustomEvent("@EVENTS@", { detail: JSON.parse(batch) }));
