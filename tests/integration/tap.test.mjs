// nm-client --tap in real browsers: a tapped session in Chromium and in Firefox records every
// message both ways, the page sees the same replies as untapped, and --untap puts the manifest
// back byte for byte.
import assert from "node:assert/strict";
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, test} from "node:test";

import {
  addBackgroundScript, CHROMIUM_EXTENSION_ID, extensionWithCases, FIREFOX_EXTENSION_ID,
  launchChromium, noProcessesLeft, privateHost, REPO, resultsServer, startFirefox, stopBrowser,
  temporaryFolder, writeFirefoxProfile,
} from "./support.mjs";

const NM_CLIENT = path.join(REPO, "build/release/nm-client");
const folders = [];
let firefox;

after(() => {
  stopBrowser(firefox?.child);
  for (const folder of folders) fs.rmSync(folder, {recursive: true, force: true});
});

function nmClient(args, env = process.env) {
  return execFileSync(NM_CLIENT, args, {env, encoding: "utf8"});
}

// The log's lines, as jq would read them.
function logLines(file) {
  return fs.readFileSync(file, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));
}

// The JSON payloads that side sent, in order.
function payloads(lines, side) {
  return lines.filter((line) => line.from === side && "json" in line).map((line) => line.json);
}

// What the cases send and get back is all in the log, both ways, and how the session ended.
function checkLog(file, host) {
  const lines = logLines(file);
  const sent = payloads(lines, "browser");
  const replies = payloads(lines, "host");
  assert.ok(sent.some((message) => message.text === "hello"), "the browser's hello is logged");
  assert.ok(replies.some((reply) => reply.echo === "hello"), "the host's hello is logged");
  for (let i = 0; i < 10; ++i) {
    assert.ok(sent.some((message) => message.text === `message ${i}`), `message ${i} is logged`);
    assert.ok(replies.some((reply) => reply.echo === `message ${i}`), `reply ${i} is logged`);
  }
  assert.ok(replies.some((reply) => reply.echo?.length === 900_000), "the large reply is logged");
  // The host ends with an error line, where a length belongs.
  assert.ok(lines.some((line) => line.from === "host" && /^the host wrote text: /.test(line.problem)),
            "the host's error line is named for what it is");
  const starts = lines.filter((line) => line.event === "start");
  assert.ok(starts.length > 0 && starts.every((line) => line.host === host), "the host is started");
  assert.equal(lines.filter((line) => line.event === "end").length, starts.length,
               "every session's end is logged");
}

// The browser's results with the manifest untapped, then tapped, then the manifest untapped.
async function untappedThenTapped(manifest, tapArgs, env, host, run) {
  const original = fs.readFileSync(manifest);
  const untapped = await run("untapped");
  const log = path.join(path.dirname(host), "session.log");
  nmClient(["--tap", ...tapArgs, "--log", log], env);
  assert.notDeepEqual(fs.readFileSync(manifest), original, "the manifest is tapped");
  const tapped = await run("tapped");
  assert.deepEqual(tapped, untapped, "the page sees the same replies");
  checkLog(log, host);
  assert.deepEqual(await noProcessesLeft(log), [], "no recorder is left running");
  nmClient(["--untap", ...tapArgs], env);
  assert.deepEqual(fs.readFileSync(manifest), original, "the manifest is the original again");
}

test("a tapped session in Chromium records every message", {timeout: 240_000}, async () => {
  const folder = temporaryFolder("echo-host-tap-chromium-");
  folders.push(folder);
  const host = privateHost(folder);
  const extension = extensionWithCases(folder);
  const profile = path.join(folder, "profile");
  nmClient(["--install", "echo_host", "--host", host, "--browser", "chromium", "--scope", "user",
            "--user-data-dir", profile, "--extension-id", CHROMIUM_EXTENSION_ID]);
  const manifest = path.join(profile, "NativeMessagingHosts", "echo_host.json");
  await untappedThenTapped(
      manifest, ["echo_host", "--browser", "chromium", "--user-data-dir", profile], process.env,
      host, async () => {
        const context = await launchChromium(profile, extension);
        try {
          const page = await context.newPage();
          await page.goto(`chrome-extension://${CHROMIUM_EXTENSION_ID}/page.html`);
          return await page.evaluate(async () => (await import("./cases.js")).runCases());
        } finally {
          await context.close();
          assert.deepEqual(await noProcessesLeft(host), [], "no host process is left running");
        }
      });
});

test("a tapped session in Firefox records every message", {timeout: 300_000}, async () => {
  const folder = temporaryFolder("echo-host-tap-firefox-");
  folders.push(folder);
  const home = path.join(folder, "home");
  fs.mkdirSync(home);
  const env = {...process.env, HOME: home};
  const host = privateHost(folder);
  nmClient(["--install", "echo_host", "--host", host, "--browser", "firefox", "--scope", "user",
            "--firefox-id", FIREFOX_EXTENSION_ID], env);
  const manifest = path.join(home, ".mozilla", "native-messaging-hosts", "echo_host.json");
  await untappedThenTapped(manifest, ["echo_host", "--browser", "firefox"], env, host, async (name) => {
    const {server, port, results} = await resultsServer();
    const extension = extensionWithCases(path.join(folder, name));
    addBackgroundScript(extension, "selftest",
                        fs.readFileSync(path.join(REPO, "tests/integration/firefox-selftest.js")),
                        {port});
    const profile = path.join(folder, name, "profile");
    writeFirefoxProfile(profile, extension);
    firefox = startFirefox(profile, home);
    const timeout = new Promise((resolve) => setTimeout(() => resolve({timedOut: true}), 90_000).unref());
    try {
      const outcome = await Promise.race([results, firefox.exited, timeout]);
      assert.ok(!outcome.exited && !outcome.timedOut,
                `no results (${JSON.stringify(outcome)}); Firefox said:\n${firefox.output().slice(-3000)}`);
      return outcome;
    } finally {
      stopBrowser(firefox.child);
      server.close();
      assert.deepEqual(await noProcessesLeft(host), [], "no host process is left running");
    }
  });
});
