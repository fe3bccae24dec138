// The sample extension and the host in Debian's Chromium with the default profile of a fresh
// HOME: no --user-data-dir, so Chromium finds the manifest in ~/.config/chromium as a user's
// would. Playwright always names a profile folder when it starts a browser, so Chromium is
// started here and driven over its DevTools port. And --headless gives itself a throwaway
// profile when none is named, so this is the normal browser drawing nowhere (the headless Ozone
// platform), which needs no display either.
import assert from "node:assert/strict";
import {spawn, spawnSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, before, test} from "node:test";
import {chromium} from "playwright-core";

import {
  checkChromiumCases, CHROMIUM_EXTENSION_ID, extensionWithCases, INSTALL_HOST, onPath,
  privateHost, temporaryFolder,
} from "./support.mjs";

const folder = temporaryFolder("echo-host-chromium-home-");
const home = path.join(folder, "home");
let host;
let browserProcess;
let browser;

// The environment of a user whose HOME is the temporary one.
function userEnvironment() {
  const env = {...process.env, HOME: home};
  delete env.XDG_CONFIG_HOME;
  delete env.CHROME_CONFIG_HOME;
  return env;
}

// Waits up to timeoutMs for Chromium to write the port it listens on into its profile folder.
async function devToolsPort(profile, timeoutMs) {
  const file = path.join(profile, "DevToolsActivePort");
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (browserProcess.exitCode !== null) throw new Error(`Chromium exited (${browserProcess.exitCode})`);
    try {
      const port = fs.readFileSync(file, "utf8").split("\n")[0];
      if (port) return port;
    } catch {}
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no ${file} after ${timeoutMs} ms`);
}

before(async () => {
  fs.mkdirSync(home);
  host = privateHost(folder);
  const install = spawnSync(INSTALL_HOST, ["--user", "--browser", "chromium", "--host", host,
                                           "--extension-id", CHROMIUM_EXTENSION_ID],
                            {env: userEnvironment(), encoding: "utf8"});
  assert.equal(install.status, 0, install.stderr);
  assert.equal(install.stdout,
               `wrote ${path.join(home, ".config/chromium/NativeMessagingHosts/echo_host.json")}\n`);
  // The check must pass before the browser is asked.
  const check = spawnSync(INSTALL_HOST, ["--check", "--user", "--browser", "chromium"],
                          {env: userEnvironment(), encoding: "utf8"});
  assert.equal(check.status, 0, check.stdout + check.stderr);
  // Chromium has not run yet, so no extension is installed: the check says so, and still ok.
  assert.match(check.stdout, /^chromium user: ok \(.*\/home\/\.config\/chromium\/NativeMessagingHosts\/echo_host\.json\); warning: none of the allowed extensions is installed in .*\/home\/\.config\/chromium; no extension is installed there\n$/);

  const extension = extensionWithCases(folder);
  const args = ["--ozone-platform=headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--password-store=basic",
                "--remote-debugging-port=0", `--disable-extensions-except=${extension}`,
                `--load-extension=${extension}`];
  if (process.getuid?.() === 0) args.push("--no-sandbox");  // Chromium's sandbox refuses root
  browserProcess = spawn(onPath("chromium"), [...args, "about:blank"],
                         {env: userEnvironment(), detached: true, stdio: "ignore"});
  const port = await devToolsPort(path.join(home, ".config/chromium"), 60_000);
  browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, {timeout: 60_000});
});

after(async () => {
  await browser?.close().catch(() => {});
  // Chromium's helpers are in its process group.
  if (browserProcess?.exitCode === null) {
    try {
      process.kill(-browserProcess.pid, "SIGKILL");
    } catch {}
  }
  fs.rmSync(folder, {recursive: true, force: true});
});

test("messages through Chromium's default profile come back exact, in order, and the host ends cleanly",
     {timeout: 120_000}, async () => {
  const page = await browser.contexts()[0].newPage();
  await page.goto(`chrome-extension://${CHROMIUM_EXTENSION_ID}/page.html`);
  await checkChromiumCases(assert, page, host);
});
