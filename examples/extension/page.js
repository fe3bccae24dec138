import {openPort, sendOnce} from "./echo.js";

const text = document.getElementById("text");
const log = document.getElementById("log");

function show(line, isError = false) {
  const entry = document.createElement("div");
  entry.textContent = line;
  if (isError) entry.className = "error";
  log.append(entry);
}

document.getElementById("once").addEventListener("click", async () => {
  try {
    const reply = await sendOnce({text: text.value});
    show(`echo: ${reply.echo}`);
  } catch (error) {
    // The browser's own words: the host is missing, not allowed, or ended without a reply.
    show(`error: ${error.message}`, true);
  }
});

let port = null;
document.getElementById("port").addEventListener("click", () => {
  port ??= openPort(
      (reply) => show(`echo (port): ${reply.echo}`),
      (error) => {
        show(`port closed${error ? `: ${error}` : ""}`, Boolean(error));
        port = null;
      });
  port.postMessage({text: text.value});
});
