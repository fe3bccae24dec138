// The name an extension asks for, as real Chromium judges it before it looks for a manifest, and
// as nm-client --check predicts: a name that breaks the rule is refused in words of its own,
// with a manifest of that name installed or not.
import assert from "node:assert/strict";
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, test} from "node:test";

import {
  CHROMIUM_EXTENSION_ID, extensionWithCases, launchChromium, privateHost, REPO, temporaryFolder,
} from "./support.mjs";

const NM_CLIENT = process.env.NM_CLIENT ?? path.join(REPO, "build/release/nm-client");
const folder = temporaryFolder("echo-host-names-");
after(() => fs.rmSync(folder, {recursive: true, force: true}));

// What the check predicts for name in profile: "ok", or the browser message it names.
function predicted(name, profile) {
  const r = spawnSync(NM_CLIENT, ["--check", name, "--browser", "chromium", "--scope", "user",
                                  "--user-data-dir", profile], {encoding: "utf8"});
  if (r.status === 0) return "ok";
  return r.stdout.match(/Chromium says "([^"]+)"/)?.[1] ?? r.stdout;
}

test("Chromium and nm-client --check agree on names that break the rule", {timeout: 120_000}, async () => {
  const profile = path.join(folder, "profile");
  const host = privateHost(folder);
  const names = ["echo_host", "Echo_Host", "echo-host", "echo..host"];
  for (const name of names) {
    // Written as the browser would find it, were it to look.
    const dir = path.join(profile, "NativeMessagingHosts");
    fs.mkdirSync(dir, {recursive: true});
    fs.writeFileSync(path.join(dir, `${name}.json`), JSON.stringify({
      name, description: "test", path: host, type: "stdio",
      allowed_origins: [`chrome-extension://${CHROMIUM_EXTENSION_ID}/`]}));
  }
  const context = await launchChromium(profile, extensionWithCases(folder));
  let seen;
  try {
    const page = await context.newPage();
    await page.goto(`chrome-extension://${CHROMIUM_EXTENSION_ID}/page.html`);
    seen = await page.evaluate(async (list) => {
      const out = {};
      for (const name of list) {
        try {
          await chrome.runtime.sendNativeMessage(name, {text: "x"});
          out[name] = "ok";
        } catch (error) {
          out[name] = String(error?.message ?? error);
        }
      }
      return out;
    }, names);
  } finally {
    await context.close();
  }
  for (const name of names) {
    const expected = predicted(name, profile);
    console.log(`# ${name}: Chromium: ${seen[name]}; nm-client: ${expected}`);
    assert.equal(expected, seen[name], name);
  }
});
