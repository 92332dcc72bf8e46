// The global page interface: command calls and event listening. Answers come back as text:
// "1" or "0" (success or failure) followed by the JSON of the value.
(() => {
  if (window.__BRIVOL__) return;
  const channel = window.webkit.messageHandlers.brivol;
  const postMessage = channel.postMessage.bind(channel);
  const key = "@KEY@";
  const post = (message) => postMessage({ ...message, key }).then((answer) => {
    const value = answer.length > 1 ? JSON.parse(answer.slice(1)) : null;
    if (answer[0] === "1") return value;
    throw value;
  });
  const base64 = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  const invoke = (cmd, args = {}, options = {}) => {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer
        ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return post({ cmd, body: base64(bytes), headers: JSON.stringify(options.headers || {}) });
    }
    return post({ cmd, args: JSON.stringify(args === undefined ? {} : args) });
  };
  const listeners = new Map();
  let nextId = 1;
  const listen = async (event, handler) => {
    const id = nextId++;
    await invoke("plugin:event|listen", { event, handler: id });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(id);
      invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
    };
  };
  // Batches come through this entry, which the page can neither replace nor remove; the program
  // calls it only once the page's address is the app's.
  const parse = JSON.parse;
  Object.defineProperty(window, "__BRIVOL_DELIVER__", {
    value: (batch) => {
      for (const [event, payload] of parse(batch)) {
        const handlers = listeners.get(event);
        if (!handlers) continue;
        for (const [id, handler] of [...handlers]) {
          try { handler({ event, id, payload }); } catch (error) { console.error(error); }
        }
      }
    },
  });
  window.__BRIVOL__ = { core: { invoke }, event: { listen } };
})();
