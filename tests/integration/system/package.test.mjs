// The .deb installed on this machine: its own nm-client says every browser whose system folder
// it wrote can start the host, and Chromium, with no manifest of the user's, starts it from there.
// Only as root, and only where nothing else owns the host's name system-wide; the package is
// removed afterwards. It runs after the other files, never beside them: their browsers would
// find the system manifests it installs.
import assert from "node:assert/strict";
import {execFileSync, spawnSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, before, test} from "node:test";

import {CHROMIUM_EXTENSION_ID, INSTALL_HOST, launchChromium, REPO, temporaryFolder} from "../support.mjs";

const SYSTEM_FILES = ["/etc/chromium/native-messaging-hosts/echo_host.json",
                      "/usr/lib/mozilla/native-messaging-hosts/echo_host.json", "/usr/bin/echo-host",
                      "/usr/bin/nm-client"];
const packaged = spawnSync("dpkg-query", ["-W", "echo-host"]).status === 0;
const why = process.getuid?.() !== 0 ? "needs root, to install the package"
  : !packaged && SYSTEM_FILES.some((f) => fs.existsSync(f))
    ? "another install owns echo_host's system files here" : null;

let folder;
let installed = false;

before(() => {
  if (why) return;
  folder = temporaryFolder("echo-host-package-");
  execFileSync("cpack", ["-G", "DEB", "-B", folder], {cwd: path.join(REPO, "build/release"),
                                                     stdio: "ignore"});
  const deb = fs.readdirSync(folder).find((f) => f.endsWith(".deb"));
  execFileSync("dpkg", ["-i", path.join(folder, deb)], {stdio: "ignore"});
  installed = true;
});

after(() => {
  if (installed) spawnSync("dpkg", ["--purge", "echo-host"], {stdio: "ignore"});
  if (folder) fs.rmSync(folder, {recursive: true, force: true});
});

test("the packaged nm-client --check says ok for each system folder the package wrote",
     {skip: why ?? false, timeout: 60_000}, () => {
  const home = path.join(folder, "home");
  fs.mkdirSync(home);
  const r = spawnSync("/usr/bin/nm-client", ["--check", "echo_host", "--scope", "system"],
                      {env: {...process.env, HOME: home}, encoding: "utf8"});
  const lines = r.stdout.split("\n").filter((l) => l.includes("/echo_host.json"));
  const written = lines.filter((l) => SYSTEM_FILES.some((f) => l.includes(`(${f})`)));
  assert.ok(written.length >= 2, `a line for Chromium's and Firefox's folders:\n${r.stdout}${r.stderr}`);
  for (const line of written) assert.match(line, /: ok \(/, r.stdout);
});

test("Chromium starts the packaged host from the system folder", {skip: why ?? false,
                                                                   timeout: 120_000}, async () => {
  const extension = path.join(REPO, "examples/extension");
  const context = await launchChromium(path.join(folder, "profile"), extension);
  try {
    const page = await context.newPage();
    await page.goto(`chrome-extension://${CHROMIUM_EXTENSION_ID}/page.html`);
    const reply = await page.evaluate(
      () => chrome.runtime.sendNativeMessage("echo_host", {text: "from the package"}));
    assert.deepEqual(reply, {echo: "from the package"});
  } finally {
    await context.close();
  }
});

test("install-host as root replaces no file of a package, and says whose it is",
     {skip: why ?? false, timeout: 60_000}, () => {
  const bash = path.join(folder, "x", "bash");
  fs.mkdirSync(path.dirname(bash));
  fs.copyFileSync(path.join(REPO, "build/release/echo-host"), bash);
  fs.chmodSync(bash, 0o755);
  const cases = [
    [path.join(REPO, "build/release/echo-host"), /\/usr\/bin\/echo-host is not install-host's \(it belongs to the package echo-host\)/],
    [bash, /\/usr\/bin\/bash is not install-host's \(it belongs to the package bash\)/],
  ];
  for (const [host, refused] of cases) {
    const r = spawnSync(INSTALL_HOST, ["--system", "--copy-host", "/usr/bin", "--host", host, "--browser",
                                       "chromium", "--extension-id", CHROMIUM_EXTENSION_ID],
                        {env: {...process.env, HOME: path.join(folder, "home")}, encoding: "utf8"});
    assert.equal(r.status, 2, r.stdout + r.stderr);
    assert.match(r.stderr, refused);
  }
  const verify = spawnSync("dpkg", ["-V", "echo-host", "bash"], {encoding: "utf8"});
  assert.equal(verify.stdout, "", "a package's files changed");
});
