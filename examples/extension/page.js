import {HOST, openPort, sendOnce} from "./echo.js";
import {explainRefusal} from "./refusals.js";

const api = globalThis.browser ?? globalThis.chrome;
// page.html?host=NAME talks to the host NAME instead.
const host = new URLSearchParams(location.search).get("host") || HOST;
document.getElementById("host").textContent = host;
const text = document.getElementById("text");
const log = document.getElementById("log");

function entry(className) {
  const element = document.createElement("div");
  if (className) element.className = className;
  log.append(element);
  return element;
}

function show(line, isError = false) {
  entry(isError ? "error" : "").textContent = line;
}

// The browser's own words, what they mean, and the commands that mend it for this extension.
function showRefusal(prefix, message) {
  const block = entry("error refusal");
  const words = document.createElement("div");
  words.textContent = `${prefix}: ${message}`;
  block.append(words);
  const {means, causes, commands} = explainRefusal(message, api.runtime.id, host);
  for (const [label, value] of [["This means", means], ["Usually", causes]]) {
    if (!value) continue;
    const line = document.createElement("div");
    line.textContent = `${label}: ${value}.`;
    block.append(line);
  }
  const run = document.createElement("div");
  run.textContent = means ? "To mend it, run (in the echo-host checkout):" : "To see why, run:";
  block.append(run);
  for (const command of commands) {
    const code = document.createElement("code");
    code.className = "command";
    code.textContent = command;
    block.append(code);
  }
}

// One message at load says whether the host answers at all.
async function checkHost() {
  try {
    const reply = await sendOnce({text: "page loaded"}, host);
    if (reply?.echo === "page loaded") show("the host answers");
    else show(`the host answers, but not with the echo: ${JSON.stringify(reply)}`, true);
  } catch (error) {
    showRefusal("the host does not answer", error.message);
  }
}

document.getElementById("once").addEventListener("click", async () => {
  try {
    const reply = await sendOnce({text: text.value}, host);
    show(`echo: ${reply.echo}`);
  } catch (error) {
    showRefusal("error", error.message);
  }
});

let port = null;
document.getElementById("port").addEventListener("click", () => {
  port ??= openPort(
      (reply) => show(`echo (port): ${reply.echo}`),
      (error) => {
        if (error) showRefusal("port closed", error);
        else show("port closed");
        port = null;
      },
      host);
  port.postMessage({text: text.value});
});

document.getElementById("clear").addEventListener("click", () => log.replaceChildren());

checkHost();
