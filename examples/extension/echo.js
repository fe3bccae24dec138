// The two ways an extension talks to a native messaging host, as small promise helpers that
// the page uses (and that tests call directly).
const api = globalThis.browser ?? globalThis.chrome;
export const HOST = "echo_host";

// One message, one host process: the browser starts the host, sends the message, takes the
// first reply and ends the host.
export async function sendOnce(message, host = HOST) {
  return api.runtime.sendNativeMessage(host, message);
}

// A port keeps one host process for many messages; replies arrive in order. onReply gets each
// reply, onEnd the browser's error message (or "") when the port disconnects.
export function openPort(onReply, onEnd, host = HOST) {
  const port = api.runtime.connectNative(host);
  port.onMessage.addListener(onReply);
  port.onDisconnect.addListener((p) => {
    const error = p.error ?? api.runtime.lastError;
    onEnd(error ? error.message : "");
  });
  return port;
}
