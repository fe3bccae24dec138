// The sample extension and the host in Debian's Chromium, headless, driven by playwright-core.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {after, before, test} from "node:test";
import {execFileSync} from "node:child_process";

import {
  checkChromiumCases, CHROMIUM_EXTENSION_ID, extensionWithCases, INSTALL_HOST, launchChromium,
  privateHost, temporaryFolder,
} from "./support.mjs";

let folder;
let host;
let context;

before(async () => {
  folder = temporaryFolder("echo-host-chromium-");
  host = privateHost(folder);
  const extension = extensionWithCases(folder);
  const profile = path.join(folder, "profile");
  execFileSync(INSTALL_HOST, ["--user", "--browser", "chromium", "--user-data-dir", profile,
                              "--host", host, "--extension-id", CHROMIUM_EXTENSION_ID]);
  context = await launchChromium(profile, extension);
});

after(async () => {
  await context?.close();
  if (folder) fs.rmSync(folder, {recursive: true, force: true});
});

async function extensionPage(browser = context, query = "") {
  const page = await browser.newPage();
  await page.goto(`chrome-extension://${CHROMIUM_EXTENSION_ID}/page.html${query}`);
  return page;
}

test("the page echoes what the user types, once and over a port", {timeout: 60_000}, async () => {
  const page = await extensionPage();
  await page.fill("#text", "hello from the page");
  await page.click("#once");
  await page.locator("#log", {hasText: "echo: hello from the page"}).waitFor({timeout: 10_000});
  await page.click("#port");
  await page.locator("#log", {hasText: "echo (port): hello from the page"}).waitFor({timeout: 10_000});
  await page.close();
});

test("messages through Chromium come back exact, in order, and the host ends cleanly",
     {timeout: 120_000}, async () => {
  const page = await extensionPage();
  await checkChromiumCases(assert, page, host);
});

test("at load the page says the host answers, and clear empties the log", {timeout: 60_000}, async () => {
  const page = await extensionPage();
  const log = page.locator("#log");
  await log.getByText("the host answers", {exact: true}).waitFor({timeout: 10_000});
  await page.click("#clear");
  assert.equal(await log.innerHTML(), "");
  await page.close();
});

test("with no manifest the page says what that means and how to mend it, with its own ID",
     {timeout: 90_000}, async () => {
  // A fresh profile that nothing was installed for, and a host name that nothing installs
  // system-wide (the package test, run as root, installs echo_host there meanwhile).
  const bare = await launchChromium(path.join(folder, "bare-profile"), path.join(folder, "extension"));
  try {
    const page = await extensionPage(bare, "?host=echo_host_absent");
    assert.equal(await page.evaluate(() => chrome.runtime.id), CHROMIUM_EXTENSION_ID);
    const refusal = page.locator("#log .refusal");
    await refusal.waitFor({timeout: 10_000});
    const text = await refusal.innerText();
    assert.match(text, /the host does not answer: Specified native messaging host not found\./);
    assert.match(text, /This means: no usable manifest for this host name/);
    assert.deepEqual(await refusal.locator(".command").allInnerTexts(), [
      `scripts/install-host --browser chromium --name echo_host_absent --extension-id ${CHROMIUM_EXTENSION_ID}`,
      `scripts/install-host --check --browser chromium --name echo_host_absent --extension-id ${CHROMIUM_EXTENSION_ID}`,
    ]);
  } finally {
    await bare.close();
  }
});
