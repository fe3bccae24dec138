// The sample extension and the host in Debian's firefox-esr, headless, with a fresh profile.
// Firefox has no driver here, so the extension runs the cases itself and posts the results
// to a server of the test's own on 127.0.0.1.
import assert from "node:assert/strict";
import {execFileSync, spawnSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, test} from "node:test";

import {
  addBackgroundScript, checkResults, extensionWithCases, FIREFOX_EXTENSION_ID, INSTALL_HOST, noProcessesLeft,
  privateHost, REPO, resultsServer, startFirefox, stopBrowser, temporaryFolder,
  writeFirefoxProfile,
  firefoxResults,
} from "./support.mjs";

const folder = temporaryFolder("echo-host-firefox-");
let firefox;
let server;

after(() => {
  stopBrowser(firefox?.child);
  server?.close();
  fs.rmSync(folder, {recursive: true, force: true});
});

test("messages through Firefox come back exact, in order, and the host ends cleanly",
     {timeout: 150_000}, async () => {
  const home = path.join(folder, "home");
  fs.mkdirSync(home);
  const host = privateHost(folder);
  execFileSync(INSTALL_HOST, ["--user", "--browser", "firefox", "--host", host,
                              "--firefox-id", FIREFOX_EXTENSION_ID], {env: {...process.env, HOME: home}});
  // The check must pass before the browser is asked.
  const check = spawnSync(INSTALL_HOST, ["--check", "--user", "--browser", "firefox"],
                          {env: {...process.env, HOME: home}, encoding: "utf8"});
  assert.equal(check.status, 0, check.stdout + check.stderr);
  assert.match(check.stdout, /^firefox user: ok \(.*\/home\/\.mozilla\/native-messaging-hosts\/echo_host\.json\)\n$/);

  let port, results;
  ({server, port, results} = await resultsServer());
  const extension = extensionWithCases(folder);
  addBackgroundScript(extension, "selftest",
                      fs.readFileSync(path.join(REPO, "tests/integration/firefox-selftest.js")),
                      {port});
  const profile = path.join(folder, "profile");
  writeFirefoxProfile(profile, extension);

  firefox = startFirefox(profile, home);
  const outcome = await firefoxResults(firefox, results);
  // The host's error line is text, which Firefox reads as a length far beyond its limit.
  checkResults(assert, outcome, {
    missingError: /^No such native application echo_host_missing$/,
    missingCommands: [
      `scripts/install-host --browser firefox --name echo_host_missing --firefox-id ${FIREFOX_EXTENSION_ID}`,
      `scripts/install-host --check --browser firefox --name echo_host_missing --firefox-id ${FIREFOX_EXTENSION_ID}`,
    ],
    hostEndedError: /^Native application tried to send a message of \d+ bytes, which exceeds the limit of 1048576 bytes\.$/,
  });
  assert.deepEqual(await noProcessesLeft(host), [], "no host process is left running");
});
