// What nm-client reads of the profiles that real Chromium and Firefox wrote with the sample
// extension in them (tests/list_extensions_main.cpp prints it).
import assert from "node:assert/strict";
import {execFileSync, spawn} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, test} from "node:test";
import {chromium} from "playwright-core";

import {
  CHROMIUM_EXTENSION_ID, FIREFOX_EXTENSION_ID, onPath, REPO, temporaryFolder,
} from "./support.mjs";

const LIST_EXTENSIONS =
    process.env.ECHO_LIST_EXTENSIONS ?? path.join(REPO, "build/release/tests/list-extensions");
const folder = temporaryFolder("echo-host-installed-");

after(() => fs.rmSync(folder, {recursive: true, force: true}));

function report(family, dataFolder, id) {
  return execFileSync(LIST_EXTENSIONS, [family, dataFolder, id], {encoding: "utf8"});
}

test("Chromium's profile names the sample loaded from its folder", {timeout: 90_000}, async () => {
  const extension = path.join(REPO, "examples/extension");
  const data = path.join(folder, "chromium");
  const args = [`--disable-extensions-except=${extension}`, `--load-extension=${extension}`];
  if (process.getuid?.() === 0) args.push("--no-sandbox");  // Chromium's sandbox refuses root
  const context = await chromium.launchPersistentContext(data, {
    executablePath: onPath("chromium"),
    headless: true,
    ignoreDefaultArgs: ["--disable-extensions"],
    args,
    timeout: 60_000,
  });
  // Closing writes the profile's Preferences.
  await context.close();
  assert.equal(report("chromium", data, CHROMIUM_EXTENSION_ID),
               `allowed and installed: ${CHROMIUM_EXTENSION_ID} (Echo host sample) in profile ` +
               "Your Chromium (Default)\n");
  assert.match(report("chromium", data, "other"),
               new RegExp(`unpacked extensions there: ${CHROMIUM_EXTENSION_ID} \\(Echo host sample\\)`));
});

test("Firefox's profile names the sample placed in it", {timeout: 90_000}, async () => {
  const root = path.join(folder, "firefox");
  const profile = path.join(root, "sample");
  fs.mkdirSync(path.join(profile, "extensions"), {recursive: true});
  fs.writeFileSync(path.join(root, "profiles.ini"), "[Profile0]\nName=sample\nIsRelative=1\nPath=sample\n");
  fs.writeFileSync(path.join(profile, "user.js"), [
    'user_pref("xpinstall.signatures.required", false);',
    'user_pref("extensions.autoDisableScopes", 0);',
    'user_pref("extensions.enabledScopes", 15);',
    'user_pref("browser.shell.checkDefaultBrowser", false);',
    'user_pref("app.update.enabled", false);',
    "",
  ].join("\n"));
  execFileSync("zip", ["-q", "-r", path.join(profile, "extensions", `${FIREFOX_EXTENSION_ID}.xpi`), "."],
               {cwd: path.join(REPO, "examples/extension")});
  const home = path.join(folder, "home");
  fs.mkdirSync(home, {recursive: true});
  const firefox = spawn(onPath("firefox-esr"), ["--headless", "--no-remote", "--profile", profile, "about:blank"],
                        {env: {...process.env, HOME: home, MOZ_HEADLESS: "1"}, detached: true, stdio: "ignore"});
  try {
    // Firefox writes extensions.json as it installs what it found in the profile, and again once
    // the add-on has started.
    const json = path.join(profile, "extensions.json");
    const started = () => {
      try {
        const {addons} = JSON.parse(fs.readFileSync(json, "utf8"));
        return addons.some((addon) => addon.id === FIREFOX_EXTENSION_ID && addon.active);
      } catch {
        return false;  // not written yet, or being written
      }
    };
    const deadline = Date.now() + 60_000;
    while (!started()) {
      assert.ok(Date.now() < deadline, "Firefox wrote no extensions.json with the sample active");
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  } finally {
    try {
      process.kill(-firefox.pid, "SIGKILL");
    } catch {}
  }
  assert.equal(report("firefox", root, FIREFOX_EXTENSION_ID),
               `allowed and installed: ${FIREFOX_EXTENSION_ID} (Echo host sample) in profile sample (sample)\n`);
});
