// Runs inside the sample extension (a page in Chromium, the background in Firefox): the same
// messages through the real browser, results gathered for the test to check.
import {HOST, openPort, sendOnce} from "./echo.js";
import {explainRefusal} from "./refusals.js";

const api = globalThis.browser ?? globalThis.chrome;

export const LARGE_LENGTH = 900_000;

function largeText() {
  let text = "";
  for (let i = 0; text.length < LARGE_LENGTH; ++i) text += `${i % 10}abcdefghij`;
  return text.slice(0, LARGE_LENGTH);
}

async function attempt(fn) {
  try {
    return {value: await fn()};
  } catch (error) {
    return {error: String(error?.message ?? error)};
  }
}

// Several messages on one port, then one that ends the host: the replies in order, and the
// browser's message when the port disconnects.
function portSession(count) {
  return new Promise((resolve) => {
    const replies = [];
    const port = openPort(
        (reply) => {
          replies.push(reply.echo);
          // 1e20 is written as a 21-digit integer, beyond 64 bits: the host ends with its
          // error line, which the browser cannot read as a frame.
          if (replies.length === count) port.postMessage({text: 1e20});
        },
        (error) => resolve({replies, error}));
    for (let i = 0; i < count; ++i) port.postMessage({text: `message ${i}`});
  });
}

export async function runCases() {
  const large = largeText();
  const missing = await attempt(() => api.runtime.sendNativeMessage(`${HOST}_missing`, {text: "x"}));
  return {
    hello: await attempt(async () => (await sendOnce({text: "hello"})).echo),
    unicode: await attempt(async () => (await sendOnce({text: "café ✓ 😀 \"quoted\"\n"})).echo),
    number: await attempt(async () => (await sendOnce({text: 6.02214076e23})).echo),
    large: await attempt(async () => {
      const echo = (await sendOnce({text: large})).echo;
      return {length: echo.length, whole: echo === large};
    }),
    missing,
    // What the sample page would show for that refusal, with this extension's own ID.
    missingCommands: explainRefusal(missing.error ?? "", api.runtime.id, `${HOST}_missing`).commands,
    port: await attempt(() => portSession(10)),
  };
}
