// Runs inside the sample extension (a page in Chromium, the background in Firefox) for
// hosts.test.mjs: sends each host its probe over a port and once, and says what the extension
// saw, in the words of tests/hosts/table.json's browser columns.
const api = globalThis.browser ?? globalThis.chrome;

// Nothing within this long, and no error, is "no answer".
const ANSWER_MS = 3000;
// After a first reply the port stays open this long before the probe goes again: a host that
// ends soon after answering shows it here.
const SETTLE_MS = 2500;

const errorText = (error) => String(error?.message ?? error);

// Over a port: the probe, a reply awaited; after one, a pause and the probe again. "ok" when the
// second probe is answered too, else the error the port ended with, "disconnected" when it ended
// with none, or "no answer".
function overPort(name, message) {
  return new Promise((resolve) => {
    const replies = [];
    let second = false;
    let timer;
    let port;
    const finish = (outcome) => {
      if (!port) return;
      clearTimeout(timer);
      try {
        port.disconnect();
      } catch {}
      port = null;
      resolve({outcome, replies});
    };
    const waitForAnswer = () => (timer = setTimeout(() => finish("no answer"), ANSWER_MS));
    const post = () => {
      try {
        port.postMessage(message);
      } catch (error) {
        finish(`postMessage threw: ${errorText(error)}`);
      }
    };
    port = api.runtime.connectNative(name);
    port.onMessage.addListener((reply) => {
      replies.push(reply);
      if (second) {
        finish("ok");
      } else if (replies.length === 1) {
        clearTimeout(timer);
        timer = setTimeout(() => {
          second = true;
          post();
          waitForAnswer();
        }, SETTLE_MS);
      }
    });
    port.onDisconnect.addListener((closed) => {
      // Firefox puts the error on the port, Chromium in runtime.lastError.
      const error = closed.error ?? api.runtime.lastError;
      finish(error ? errorText(error) : "disconnected");
    });
    post();
    waitForAnswer();
  });
}

// Once, with sendNativeMessage: "ok" with the reply it resolved with, the error it was refused
// with, or "no answer".
async function once(name, message) {
  let timer;
  const silence = new Promise((resolve) => (timer = setTimeout(() => resolve({outcome: "no answer"}), ANSWER_MS)));
  // Chromium throws at once for a message that is not an object.
  const sent = Promise.resolve().then(() => api.runtime.sendNativeMessage(name, message))
                   .then((reply) => ({outcome: "ok", reply}), (error) => ({outcome: errorText(error)}));
  const result = await Promise.race([sent, silence]);
  clearTimeout(timer);
  return result;
}

// hosts: [{name, message}]; each host is tried on its own, all of them at once.
export async function probeHosts(hosts) {
  const results = {};
  await Promise.all(hosts.map(async ({name, message}) => {
    results[name] = {port: await overPort(name, message), send: await once(name, message)};
  }));
  return results;
}
