// The hosts of tests/hosts in Debian's Chromium and firefox-esr: each row of tests/hosts/table.json
// marked "browsers" is installed under a name of its own, the sample extension (with
// hosts-probe.js beside it) sends it the row's probe over a port and once, and what the browser
// showed must be what the row's browser columns say.
import assert from "node:assert/strict";
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, test} from "node:test";

import {
  addBackgroundScript, CHROMIUM_EXTENSION_ID, FIREFOX_EXTENSION_ID, INSTALL_HOST, launchChromium,
  noProcessesLeft, REPO, resultsServer, startFirefox, stopBrowser, temporaryFolder, writeFirefoxProfile,
  firefoxResults,
} from "./support.mjs";

const NM_CLIENT = process.env.NM_CLIENT ?? path.join(REPO, "build/release/nm-client");
const HOSTS = path.join(REPO, "tests/hosts");
// nm-client --conformance's probe, which a row without "message" gets too.
const DEFAULT_MESSAGE = {text: "conformance"};

const table = JSON.parse(fs.readFileSync(path.join(HOSTS, "table.json"), "utf8"));
// HOSTS: "all", or host file names with commas between; by default the rows marked "browsers".
const chosen = process.env.HOSTS?.split(",");
const rows = table.filter((row) => (chosen ? chosen.includes("all") || chosen.includes(row.host) : row.browsers))
                  .map((row) => ({...row, name: `hosts_${path.parse(row.host).name.replace(/[^a-z0-9]/g, "_")}`}));
const probes = rows.map(({name, message}) => ({name, message: message ? JSON.parse(message) : DEFAULT_MESSAGE}));

const folder = temporaryFolder("echo-host-hosts-");
// The hosts copied under this test's folder, so that what they leave running is told by path.
const copies = path.join(folder, "hosts");
fs.cpSync(HOSTS, copies, {recursive: true});

let firefox;
let server;
after(async () => {
  stopBrowser(firefox?.child);
  server?.close();
  // A host that ignores the end of its input would outlive the browser.
  for (const pid of await noProcessesLeft(copies)) {
    try {
      process.kill(Number(pid), "SIGKILL");
    } catch {}
  }
  fs.rmSync(folder, {recursive: true, force: true});
});

// The table is read by nm-client's tests too: a host without a row would go untested.
test("every host has one row in the table, and each is a script that can be run", () => {
  const files = fs
    .readdirSync(HOSTS)
    .filter((file) => !["table.json", "README.md", "fixtures"].includes(file));
  assert.deepEqual(table.map((row) => row.host).sort(), files.sort());
  for (const file of files) {
    const host = path.join(HOSTS, file);
    assert.ok(fs.statSync(host).mode & 0o100, `${file} is not executable`);
    assert.match(fs.readFileSync(host, "utf8"), /^#!\/(usr\/bin\/env (python3|node)|bin\/sh)\n/, file);
  }
});

function install(browser, options, env = process.env) {
  for (const row of rows) {
    execFileSync(INSTALL_HOST, ["--user", "--nm-client", NM_CLIENT, "--browser", browser, "--name", row.name,
                                "--host", path.join(copies, row.host), ...options], {env});
  }
}

// The extension for one browser: the sample with the probe module beside its files.
function extension(browser) {
  const copy = path.join(folder, browser, "extension");
  fs.cpSync(path.join(REPO, "examples/extension"), copy, {recursive: true});
  fs.copyFileSync(path.join(REPO, "tests/integration/hosts-probe.js"), path.join(copy, "hosts-probe.js"));
  return copy;
}

// One subtest a row, with what the extension got (the replies too) in its message. A list in a
// column is every outcome that a race in the browser lets happen.
async function checkRows(t, browser, results) {
  for (const row of rows) {
    const seen = results[row.name];
    await t.test(row.host, () => {
      t.diagnostic(`${browser}, ${row.host}: ${JSON.stringify(seen)}`);
      const got = {port: seen?.port.outcome, send: seen?.send.outcome};
      const expected = {...row[browser]};
      for (const way of ["port", "send"]) {
        if (Array.isArray(expected[way]) && expected[way].includes(got[way])) expected[way] = got[way];
      }
      assert.deepEqual(got, expected, `${browser}, ${row.host} (${row.what}): ${JSON.stringify(seen)}`);
    });
  }
}

test("Chromium shows each host's faults as the table says", {timeout: 120_000}, async (t) => {
  const profile = path.join(folder, "chromium", "profile");
  install("chromium", ["--user-data-dir", profile, "--extension-id", CHROMIUM_EXTENSION_ID]);
  const context = await launchChromium(profile, extension("chromium"));
  let results;
  try {
    const page = await context.newPage();
    await page.goto(`chrome-extension://${CHROMIUM_EXTENSION_ID}/page.html`);
    results = await page.evaluate(async (list) => (await import("./hosts-probe.js")).probeHosts(list), probes);
  } finally {
    await context.close();
  }
  await checkRows(t, "chromium", results);
});

// Added to the extension's background in Firefox, which has no driver here: probes the hosts
// once the browser has started and posts what it saw to the test's server.
const FIREFOX_DRIVER = `(async () => {
  const {port, probes} = await (await fetch(browser.runtime.getURL("hosts-driver.json"))).json();
  let results;
  try {
    results = await (await import(browser.runtime.getURL("hosts-probe.js"))).probeHosts(probes);
  } catch (error) {
    results = {failure: String(error?.message ?? error)};
  }
  await fetch(\`http://127.0.0.1:\${port}/results\`,
              {method: "POST", headers: {"Content-Type": "text/plain"}, body: JSON.stringify(results)});
})();
`;

test("Firefox shows each host's faults as the table says", {timeout: 120_000}, async (t) => {
  const home = path.join(folder, "firefox", "home");
  fs.mkdirSync(home, {recursive: true});
  install("firefox", ["--firefox-id", FIREFOX_EXTENSION_ID], {...process.env, HOME: home});
  let port, results;
  ({server, port, results} = await resultsServer());
  const copy = extension("firefox");
  addBackgroundScript(copy, "hosts-driver", FIREFOX_DRIVER, {port, probes});
  const profile = path.join(folder, "firefox", "profile");
  writeFirefoxProfile(profile, copy);

  firefox = startFirefox(profile, home);
  const outcome = await firefoxResults(firefox, results);
  await checkRows(t, "firefox", outcome);
});
