// What nm-client reads of the profiles that real Chromium and Firefox wrote with the sample
// extension in them (tests/list_extensions_main.cpp prints it).
import assert from "node:assert/strict";
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, test} from "node:test";

import {
  CHROMIUM_EXTENSION_ID, FIREFOX_EXTENSION_ID, launchChromium, REPO, startFirefox, stopBrowser,
  temporaryFolder, writeFirefoxProfile,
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
  const context = await launchChromium(data, extension);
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
  writeFirefoxProfile(profile, path.join(REPO, "examples/extension"));
  fs.writeFileSync(path.join(root, "profiles.ini"), "[Profile0]\nName=sample\nIsRelative=1\nPath=sample\n");
  const home = path.join(folder, "home");
  fs.mkdirSync(home, {recursive: true});
  const firefox = startFirefox(profile, home);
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
    stopBrowser(firefox.child);
  }
  assert.equal(report("firefox", root, FIREFOX_EXTENSION_ID),
               `allowed and installed: ${FIREFOX_EXTENSION_ID} (Echo host sample) in profile sample (sample)\n`);
});
