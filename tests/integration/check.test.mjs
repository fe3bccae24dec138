// scripts/install-host --check against broken installs in a temporary HOME: each says what is
// wrong in its own words.
import assert from "node:assert/strict";
import {spawn, spawnSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, test} from "node:test";

import {INSTALL_HOST, REPO, temporaryFolder} from "./support.mjs";

const folder = temporaryFolder("echo-host-check-");
after(() => {
  spawnSync("chmod", ["-R", "u+rwx", folder]);  // a case shuts a folder
  fs.rmSync(folder, {recursive: true, force: true});
});

const ID = "abcdefghijklmnopabcdefghijklmnop";
const FIREFOX_ID = "echo@example.org";
const built = process.env.ECHO_HOST_BINARY ?? path.join(REPO, "build/release/echo-host");

function writeFile(file, text, mode = 0o644) {
  fs.mkdirSync(path.dirname(file), {recursive: true});
  fs.writeFileSync(file, text);
  fs.chmodSync(file, mode);
  return file;
}

// A copy of the host, or a script in its place, in a folder of the case's own.
function hostIn(base, script = null) {
  const file = path.join(base, "host", script ? "host.sh" : "echo-host");
  fs.mkdirSync(path.dirname(file), {recursive: true});
  if (script) writeFile(file, `#!/bin/sh\n${script}\n`, 0o755);
  else fs.copyFileSync(built, file), fs.chmodSync(file, 0o755);
  return file;
}

const chromiumFile = (home) => path.join(home, ".config/chromium/NativeMessagingHosts/echo_host.json");
const firefoxFile = (home) => path.join(home, ".mozilla/native-messaging-hosts/echo_host.json");

function manifest(hostPath, fields = {}) {
  return JSON.stringify({name: "echo_host", description: "test", path: hostPath, type: "stdio",
                         allowed_origins: [`chrome-extension://${ID}/`], ...fields});
}
function firefoxManifest(hostPath, fields = {}) {
  return JSON.stringify({name: "echo_host", description: "test", path: hostPath, type: "stdio",
                         allowed_extensions: [FIREFOX_ID], ...fields});
}

// Runs --check for one browser; a promise, so that the slow cases run side by side.
function check(home, browser, extra = [], closedInput = false) {
  return new Promise((resolve) => {
    const args = ["--check", "--browser", browser, ...extra];
    const child = closedInput
      ? spawn("sh", ["-c", 'exec "$0" "$@" <&-', INSTALL_HOST, ...args],
              {env: {...process.env, HOME: home}})
      : spawn(INSTALL_HOST, args, {env: {...process.env, HOME: home}});
    let stdout = "", stderr = "";
    child.stdout.on("data", (c) => (stdout += c));
    child.stderr.on("data", (c) => (stderr += c));
    child.on("close", (status) => resolve({status, stdout, stderr}));
  });
}

// Each case lays out a HOME; the line for its browser's user scope must match `line`.
const cases = [
  {name: "a good install", browser: "chromium", status: 0,
   setup: (home, base) => writeFile(chromiumFile(home), manifest(hostIn(base))),
   // (then what nm-client --check says of the extensions installed in the profile)
   line: /^chromium user: ok \(.*chromium\/NativeMessagingHosts\/echo_host\.json\)(; .*)?$/},
  {name: "a good Firefox install", browser: "firefox", status: 0,
   setup: (home, base) => writeFile(firefoxFile(home), firefoxManifest(hostIn(base))),
   line: /^firefox user: ok /},
  {name: "a missing folder", browser: "chromium", status: 1,
   setup: () => {},
   line: /^chromium user: no manifest: the folder .*\/\.config\/chromium\/NativeMessagingHosts does not exist \(scripts\/install-host --browser chromium --user --extension-id <EXTENSION-ID> writes it\)$/},
  {name: "bad JSON", browser: "chromium", status: 1,
   setup: (home, base) => writeFile(chromiumFile(home), manifest(hostIn(base)).replace(/}$/, ",}")),
   line: /^chromium user: the manifest is not valid JSON: browsers ignore it; fix its syntax/},
  {name: "a name that is not the file's", browser: "chromium", status: 1,
   setup: (home, base) => writeFile(chromiumFile(home), manifest(hostIn(base), {name: "other_host"})),
   line: /^chromium user: "name" is "other_host" but the file is called echo_host\.json/},
  {name: "a relative path", browser: "chromium", status: 1,
   setup: (home) => writeFile(chromiumFile(home), manifest("host/echo-host")),
   line: /^chromium user: "path" "host\/echo-host" is relative: on Linux and macOS it must be absolute/},
  {name: "a host that is not executable", browser: "chromium", status: 1,
   setup: (home, base) => {
     const file = hostIn(base);
     fs.chmodSync(file, 0o644);
     writeFile(chromiumFile(home), manifest(file));
   },
   line: /^chromium user: the host cannot be started: .*echo-host is not executable by you \(chmod \+x it\)/},
  {name: "a host in a folder that cannot be entered", browser: "chromium", status: 1,
   setup: (home, base) => {
     const file = hostIn(base);
     fs.chmodSync(path.dirname(file), 0o600);
     writeFile(chromiumFile(home), manifest(file));
   },
   line: /^chromium user: the host cannot be started: the folder .*\/host above the host cannot be entered by you/},
  {name: "a host that prints a banner first", browser: "chromium", status: 1,
   setup: (home, base) => writeFile(chromiumFile(home),
                                    manifest(hostIn(base, `echo "echo-host 1.0 ready"; exec '${built}'`))),
   line: /^chromium user: the host wrote "echo-host 1\.0 ready\\n.*" where a frame belongs: a browser reads that as a length and gives up/},
  {name: "a host that never answers", browser: "chromium", status: 1,
   setup: (home, base) => writeFile(chromiumFile(home), manifest(hostIn(base, "while read -r line; do :; done"))),
   line: /^chromium user: the host did not answer within 5 s /},
  {name: "a host that answers but does not exit at the end of its input", browser: "chromium", status: 1,
   setup: (home, base) => writeFile(chromiumFile(home),
                                    manifest(hostIn(base, `'${built}'; exec sleep 30`))),
   line: /^chromium user: the host did not exit within 5 s after its input closed, as browsers end it/},
  {name: "a host that leaves a child holding its standard output", browser: "chromium", status: 1,
   setup: (home, base) => writeFile(chromiumFile(home),
                                    manifest(hostIn(base, `sleep 25 & exec '${built}'`))),
   line: /^chromium user: the host exited, but a process it started kept its standard output open for 5 s \(a browser waits for that too\); it was ended/},
  {name: "a host that writes text forever", browser: "chromium", status: 1,
   setup: (home, base) => writeFile(chromiumFile(home), manifest(hostIn(base, "exec yes"))),
   line: /^chromium user: the host wrote "y\\n" where a frame belongs/},
  {name: "a check whose own standard input is closed", browser: "chromium", status: 0,
   closedInput: true,
   setup: (home, base) => writeFile(chromiumFile(home), manifest(hostIn(base))),
   line: /^chromium user: ok /},
  {name: "an extension that the manifest does not allow", browser: "chromium", status: 1,
   extra: ["--extension-id", "ponmlkjihgfedcbaponmlkjihgfedcba"],
   setup: (home, base) => writeFile(chromiumFile(home), manifest(hostIn(base))),
   line: /^chromium user: "allowed_origins" does not list chrome-extension:\/\/ponmlkjihgfedcbaponmlkjihgfedcba\/, so the browser refuses that extension: Chromium says "Access to the specified native messaging host is forbidden\."/},
  {name: "an origin without its trailing slash", browser: "chromium", status: 1,
   setup: (home, base) => writeFile(chromiumFile(home),
                                    manifest(hostIn(base), {allowed_origins: [`chrome-extension://${ID}`]})),
   line: /^chromium user: "allowed_origins" has "chrome-extension:\/\/[a-p]{32}": each must be chrome-extension:\/\/<32 letters a-p>\/, with the trailing slash/},
  {name: "allowed_origins in a Firefox manifest", browser: "firefox", status: 1,
   setup: (home, base) => writeFile(firefoxFile(home),
                                    firefoxManifest(hostIn(base), {allowed_origins: [`chrome-extension://${ID}/`]})),
   line: /^firefox user: it has "allowed_origins", which Firefox does not read: list the add-on IDs in "allowed_extensions"/},
  {name: "allowed_extensions in a Chromium manifest, which Chromium ignores", browser: "chromium", status: 0,
   setup: (home, base) => writeFile(chromiumFile(home), manifest(hostIn(base), {allowed_extensions: [FIREFOX_ID]})),
   line: /^chromium user: ok /},
  {name: "a type other than stdio", browser: "chromium", status: 1,
   setup: (home, base) => writeFile(chromiumFile(home), manifest(hostIn(base), {type: "pipe"})),
   line: /^chromium user: "type" must be "stdio"/},
];

test("each broken install gets its own line, and the status says whether any was broken",
     {timeout: 120_000}, async () => {
  const runs = cases.map((c, i) => {
    const base = path.join(folder, `case${i}`);
    const home = path.join(base, "home");
    fs.mkdirSync(home, {recursive: true});
    c.setup(home, base);
    return check(home, c.browser, ["--user", ...(c.extra ?? [])], c.closedInput)
      .then((r) => ({c, r}));
  });
  for (const {c, r} of await Promise.all(runs)) {
    const lines = r.stdout.split("\n").filter(Boolean);
    assert.equal(lines.length, 1, `${c.name}: one line for one browser and scope\n${r.stdout}${r.stderr}`);
    assert.match(lines[0], c.line, c.name);
    assert.equal(r.status, c.status, `${c.name}\n${r.stdout}${r.stderr}`);
  }
});

test("every scope gets a line, and the user's manifest wins over the system's", async () => {
  const base = path.join(folder, "scopes");
  const home = path.join(base, "home");
  const root = path.join(base, "root");
  const host = hostIn(base);
  writeFile(chromiumFile(home), manifest(host));
  writeFile(path.join(root, "etc/chromium/native-messaging-hosts/echo_host.json"), manifest("relative"));
  const r = await check(home, "chromium", ["--root", root]);
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const lines = r.stdout.split("\n").filter(Boolean);
  assert.equal(lines.length, 2, r.stdout);
  assert.match(lines[0], /^chromium user: ok /);
  assert.match(lines[1], /^chromium system: not used: .*\.config\/chromium\/NativeMessagingHosts\/echo_host\.json wins over .*root\/etc\/chromium\/native-messaging-hosts\/echo_host\.json$/);
});

test("unasked, browsers that are not here share one short line and get none of their own",
     async () => {
  const home = path.join(folder, "unasked");
  fs.mkdirSync(home, {recursive: true});
  const r = await new Promise((resolve) => {
    const child = spawn(path.join(REPO, "build/release/nm-client"), ["--check", "echo_host"],
                        {env: {...process.env, HOME: home}});
    let stdout = "";
    child.stdout.on("data", (c) => (stdout += c));
    child.on("close", (status) => resolve({status, stdout}));
  });
  const lines = r.stdout.split("\n").filter(Boolean);
  const absent = lines.at(-1).match(/^not installed here, so not checked: (.*) \(--browser NAME checks one all the same\)$/);
  assert.ok(absent, r.stdout);
  const names = absent[1].split(", ");
  // A fresh HOME has no browser's folders: only those whose program is on PATH are checked.
  for (const line of lines.slice(0, -1)) {
    const browser = line.split(" ")[0];
    assert.ok(!names.includes(browser), `${browser} is both absent and checked:\n${r.stdout}`);
    assert.match(line, /^\S+ (user|system): /);
  }
  assert.equal(r.status, 1, "no manifest is found in a fresh HOME");
});
