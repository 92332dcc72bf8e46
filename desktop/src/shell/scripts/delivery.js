location.href.startsWith(@ORIGIN@) && dispatchEvent(new CustomEvent("@EVENTS@", { detail: @BATCH@ }));
