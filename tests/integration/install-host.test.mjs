// scripts/install-host against a temporary HOME and root, never the real ones.
import assert from "node:assert/strict";
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, test} from "node:test";

import {INSTALL_HOST, temporaryFolder} from "./support.mjs";

const folder = temporaryFolder("echo-host-install-");
after(() => fs.rmSync(folder, {recursive: true, force: true}));

const ID = "abcdefghijklmnopabcdefghijklmnop";
const FIREFOX_ID = "echo@example.org";
const host = path.join(folder, "bin", "echo-host");
fs.mkdirSync(path.dirname(host));
fs.writeFileSync(host, "#!/bin/sh\n", {mode: 0o755});

let runs = 0;
// A fresh HOME and root for each run; uname may be replaced to pose as macOS. The scope is
// --user unless given (these tests may run as root, who must name one).
function run(args, {os = null, home = null, env: extra = {}, scoped = false} = {}) {
  if (!scoped && !args.includes("--system") && !args.includes("--user")) args = ["--user", ...args];
  const base = path.join(folder, `run${++runs}`);
  const bin = path.join(base, "fake-bin");
  fs.mkdirSync(bin, {recursive: true});
  if (os) fs.writeFileSync(path.join(bin, "uname"), `#!/bin/sh\necho ${os}\n`, {mode: 0o755});
  const env = {...process.env, HOME: home ?? path.join(base, "home"), PATH: `${bin}:${process.env.PATH}`,
               ...extra};
  const result = spawnSync(INSTALL_HOST, args, {env, encoding: "utf8"});
  return {...result, home: env.HOME, root: path.join(base, "root")};
}

const all = ["--host", host, "--extension-id", ID, "--firefox-id", FIREFOX_ID];

// Folders per OS and scope, and which of them take Firefox's manifest shape. Browsers that
// share a folder (Chrome's channels for every user, Brave and Opera on macOS) share one file.
const layouts = [
  {os: null, scope: "--user", at: "home", chromium: [
    ".config/google-chrome/NativeMessagingHosts",
    ".config/google-chrome-beta/NativeMessagingHosts",
    ".config/google-chrome-unstable/NativeMessagingHosts",
    ".config/google-chrome-for-testing/NativeMessagingHosts",
    ".config/chromium/NativeMessagingHosts",
    ".config/microsoft-edge/NativeMessagingHosts",
    ".config/microsoft-edge-beta/NativeMessagingHosts",
    ".config/microsoft-edge-dev/NativeMessagingHosts",
    ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts",
    ".config/BraveSoftware/Brave-Browser-Beta/NativeMessagingHosts",
    ".config/BraveSoftware/Brave-Browser-Nightly/NativeMessagingHosts",
    ".config/vivaldi/NativeMessagingHosts",
    ".config/vivaldi-snapshot/NativeMessagingHosts",
  ], firefox: [
    ".mozilla/native-messaging-hosts",
    ".librewolf/native-messaging-hosts",
  ]},
  {os: null, scope: "--system", at: "root", chromium: [
    "etc/opt/chrome/native-messaging-hosts",
    "etc/chromium/native-messaging-hosts",
    "etc/opt/edge/native-messaging-hosts",
  ], firefox: [
    "usr/lib/mozilla/native-messaging-hosts",
  ]},
  {os: "Darwin", scope: "--user", at: "home", chromium: [
    "Library/Application Support/Google/Chrome/NativeMessagingHosts",
    "Library/Application Support/Google/Chrome Beta/NativeMessagingHosts",
    "Library/Application Support/Google/Chrome Dev/NativeMessagingHosts",
    "Library/Application Support/Google/Chrome Canary/NativeMessagingHosts",
    "Library/Application Support/Google/Chrome for Testing/NativeMessagingHosts",
    "Library/Application Support/Chromium/NativeMessagingHosts",
    "Library/Application Support/Microsoft Edge/NativeMessagingHosts",
    "Library/Application Support/Microsoft Edge Beta/NativeMessagingHosts",
    "Library/Application Support/Microsoft Edge Dev/NativeMessagingHosts",
    "Library/Application Support/Microsoft Edge Canary/NativeMessagingHosts",
    "Library/Application Support/Vivaldi/NativeMessagingHosts",
    "Library/Application Support/Vivaldi Snapshot/NativeMessagingHosts",
  ], firefox: [
    "Library/Application Support/Mozilla/NativeMessagingHosts",
    "Library/Application Support/LibreWolf/NativeMessagingHosts",
  ]},
  {os: "Darwin", scope: "--system", at: "root", chromium: [
    "Library/Google/Chrome/NativeMessagingHosts",
    "Library/Application Support/Chromium/NativeMessagingHosts",
    "Library/Microsoft/Edge/NativeMessagingHosts",
  ], firefox: [
    "Library/Application Support/Mozilla/NativeMessagingHosts",
  ]},
];

// Every file below dir, as paths relative to it.
function filesUnder(dir, prefix = "") {
  if (!fs.existsSync(dir)) return [];
  const files = [];
  for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
    const relative = path.join(prefix, entry.name);
    if (entry.isDirectory()) files.push(...filesUnder(path.join(dir, entry.name), relative));
    else files.push(relative);
  }
  return files.sort();
}

test("each browser's manifest lands where that browser reads it, in its own shape", () => {
  for (const layout of layouts) {
    const root = path.join(folder, `root${runs}`);
    // --system always under --root here: these tests may run as root.
    const scope = layout.scope === "--system" ? ["--system", "--root", root] : ["--user"];
    const r = run(["--browser", "all", ...scope, ...all], {os: layout.os});
    assert.equal(r.status, 0, r.stderr);
    const base = layout.at === "home" ? r.home : root;
    const expected = [...layout.chromium, ...layout.firefox].map((d) => path.join(d, "echo_host.json")).sort();
    assert.deepEqual(filesUnder(base), expected, `${layout.os ?? "Linux"} ${layout.scope}`);
    for (const [family, dirs] of [["chromium", layout.chromium], ["firefox", layout.firefox]]) {
      for (const dir of dirs) {
        const manifest = JSON.parse(fs.readFileSync(path.join(base, dir, "echo_host.json"), "utf8"));
        const allowed = family === "firefox" ?
            {allowed_extensions: [FIREFOX_ID]} :
            {allowed_origins: [`chrome-extension://${ID}/`]};
        assert.deepEqual(manifest, {
          name: "echo_host",
          description: manifest.description,
          path: fs.realpathSync(host),
          type: "stdio",
          ...allowed,
        }, dir);
      }
    }
  }
});

test("a relative host path is made absolute, and a chosen browser gets only its own manifest", () => {
  const relative = path.relative(process.cwd(), host);
  const r = run(["--browser", "chromium", "--host", relative, "--extension-id", ID,
                 "--extension-id", "ponmlkjihgfedcbaponmlkjihgfedcba", "--name", "org.example.echo_2"]);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(filesUnder(r.home), [".config/chromium/NativeMessagingHosts/org.example.echo_2.json"]);
  const manifest = JSON.parse(fs.readFileSync(
      path.join(r.home, ".config/chromium/NativeMessagingHosts/org.example.echo_2.json"), "utf8"));
  assert.equal(manifest.path, fs.realpathSync(host));
  assert.deepEqual(manifest.allowed_origins, [`chrome-extension://${ID}/`,
                                              "chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/"]);
});

test("uninstall removes exactly what install wrote; dry runs change nothing", () => {
  const home = path.join(folder, "shared-home");
  const foreign = path.join(home, ".config/chromium/NativeMessagingHosts/echo_host.json");
  const every = ["--browser", "all", ...all];
  assert.equal(run(["--dry-run", ...every], {home}).status, 0);
  assert.deepEqual(filesUnder(home), []);
  assert.equal(run(every, {home}).status, 0);
  const written = filesUnder(home);
  assert.ok(written.length > 6, written.join("\n"));
  // A manifest of the same name from someone else stays.
  fs.writeFileSync(foreign, '{"name": "echo_host", "description": "not ours"}');
  const dry = run(["--uninstall", "--dry-run"], {home});
  assert.match(dry.stdout, /would remove/);
  assert.equal(filesUnder(home).length, written.length);
  const r = run(["--uninstall"], {home});
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stderr, /leaving .*chromium.*: it was not written by install-host/);
  assert.deepEqual(filesUnder(home), [".config/chromium/NativeMessagingHosts/echo_host.json"]);
});

test("every refusal is one clear line and changes nothing", () => {
  const notExecutable = path.join(folder, "not-executable");
  fs.writeFileSync(notExecutable, "", {mode: 0o644});
  const cases = [
    [["--name", ".echo", ...all], /'\.echo' is not a valid host name/],
    [["--name", "echo.", ...all], /'echo\.' is not a valid host name/],
    [["--name", "echo..host", ...all], /'echo\.\.host' is not a valid host name/],
    [["--name", "Echo", ...all], /'Echo' is not a valid host name/],
    [["--name", "echo-host", ...all], /'echo-host' is not a valid host name/],
    [["--browser", "safari", ...all], /unknown browser 'safari'/],
    [["--extension-id", "short", "--host", host], /'short' is not a Chromium extension ID/],
    [["--firefox-id", "no-at-sign", "--host", host], /'no-at-sign' is not a Firefox extension ID/],
    [["--host", path.join(folder, "missing"), "--extension-id", ID, "--browser", "chrome"], /is not a file/],
    [["--host", notExecutable, "--extension-id", ID, "--browser", "chrome"], /is not executable/],
    [["--browser", "chrome", "--host", host], /need at least one --extension-id/],
    [["--browser", "firefox", "--host", host], /needs at least one --firefox-id/],
    [["--frobnicate"], /unknown option '--frobnicate'/],
    [["--host"], /--host needs a value/],
  ];
  for (const [args, message] of cases) {
    const r = run(args);
    assert.equal(r.status, 2, args.join(" "));
    assert.match(r.stderr, message);
    assert.match(r.stderr, /^install-host: [^\n]*\n$/, "one line");
    assert.deepEqual(filesUnder(r.home), []);
  }
});
