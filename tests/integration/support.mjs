// What the browser tests share: paths, a private copy of the host, the extension with the
// test cases added, and checks on the processes left behind.
import assert from "node:assert/strict";
import {execFileSync, spawn} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";
import {chromium} from "playwright-core";

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const INSTALL_HOST = path.join(REPO, "scripts/install-host");
export const CHROMIUM_EXTENSION_ID = "johcjdajklnakgfajioahomimdigchmj";
export const FIREFOX_EXTENSION_ID = "echo-host-sample@example.org";

export function temporaryFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The host under a path of this test's own, so that its processes can be told from others.
export function privateHost(folder) {
  const built = process.env.ECHO_HOST_BINARY ?? path.join(REPO, "build/release/echo-host");
  if (!fs.existsSync(built)) throw new Error(`no host at ${built}: build the release preset first`);
  const copy = path.join(folder, "host", "echo-host");
  fs.mkdirSync(path.dirname(copy), {recursive: true});
  fs.copyFileSync(built, copy);
  fs.chmodSync(copy, 0o755);
  return copy;
}

// The sample extension with the cases module beside its own files.
export function extensionWithCases(folder) {
  const copy = path.join(folder, "extension");
  fs.cpSync(path.join(REPO, "examples/extension"), copy, {recursive: true});
  fs.copyFileSync(path.join(REPO, "tests/integration/cases.js"), path.join(copy, "cases.js"));
  return copy;
}

export function onPath(name) {
  for (const dir of (process.env.PATH ?? "").split(":")) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error(`${name} is not on PATH (scripts/test-browsers installs it)`);
}

// Process IDs whose command line names this path.
export function processesOf(executable) {
  try {
    return execFileSync("pgrep", ["-f", executable], {encoding: "utf8"}).split("\n").filter(Boolean);
  } catch {
    return [];  // pgrep exits 1 when nothing matches
  }
}

// Waits up to timeoutMs for no process of executable to be left.
export async function noProcessesLeft(executable, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (processesOf(executable).length > 0 && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return processesOf(executable);
}

// The checks both browsers share, on the results of runCases().
export function checkResults(assert, results, {missingError, missingCommands, hostEndedError}) {
  assert.deepEqual(results.hello, {value: "hello"});
  assert.deepEqual(results.unicode, {value: "café ✓ 😀 \"quoted\"\n"});
  assert.deepEqual(results.number, {value: "6.02214076E23"});
  assert.deepEqual(results.large, {value: {length: 900_000, whole: true}});
  assert.match(results.missing.error ?? "(no error)", missingError);
  assert.deepEqual(results.missingCommands, missingCommands);
  const port = results.port.value;
  assert.ok(port, JSON.stringify(results.port));
  assert.deepEqual(port.replies, Array.from({length: 10}, (_, i) => `message ${i}`));
  assert.match(port.error, hostEndedError);
}

// Runs the shared cases in an extension page of Chromium's, closes it and checks the results as
// Chromium reports them, and that no host process is left afterwards.
export async function checkChromiumCases(assert, page, host) {
  const results = await page.evaluate(async () => (await import("./cases.js")).runCases());
  await page.close();
  checkResults(assert, results, {
    missingError: /^Specified native messaging host not found\.$/,
    missingCommands: [
      `scripts/install-host --browser chromium --name echo_host_missing --extension-id ${CHROMIUM_EXTENSION_ID}`,
      `scripts/install-host --check --browser chromium --name echo_host_missing --extension-id ${CHROMIUM_EXTENSION_ID}`,
    ],
    hostEndedError: /^Error when communicating with the native messaging host\.$/,
  });
  assert.deepEqual(await noProcessesLeft(host), [], "no host process is left running");
}

// Adds a background script to the extension in folder extension: name.js with source, and
// name.json with config, which the script fetches (the port of the test's server).
export function addBackgroundScript(extension, name, source, config) {
  fs.writeFileSync(path.join(extension, `${name}.js`), source);
  fs.writeFileSync(path.join(extension, `${name}.json`), JSON.stringify(config));
  const manifestPath = path.join(extension, "manifest.json");
  const manifest = JSON.parse(fs.readFileSync(manifestPath, "utf8"));
  manifest.background.scripts.push(`${name}.js`);
  fs.writeFileSync(manifestPath, JSON.stringify(manifest, null, 2));
}

// A fresh Firefox profile that enables the extension in folder extension without asking.
export function writeFirefoxProfile(profile, extension) {
  fs.mkdirSync(path.join(profile, "extensions"), {recursive: true});
  fs.writeFileSync(path.join(profile, "user.js"), [
    // The sample is not signed by Mozilla; ESR lets a profile allow that.
    'user_pref("xpinstall.signatures.required", false);',
    // Extensions placed in the profile are enabled without asking.
    'user_pref("extensions.autoDisableScopes", 0);',
    'user_pref("extensions.enabledScopes", 15);',
    'user_pref("browser.shell.checkDefaultBrowser", false);',
    'user_pref("browser.startup.homepage_override.mstone", "ignore");',
    'user_pref("datareporting.policy.dataSubmissionEnabled", false);',
    'user_pref("toolkit.telemetry.reportingpolicy.firstRunURL", "");',
    'user_pref("app.update.enabled", false);',
    "",
  ].join("\n"));
  const xpi = path.join(profile, "extensions", `${FIREFOX_EXTENSION_ID}.xpi`);
  execFileSync("zip", ["-q", "-r", xpi, "."], {cwd: extension});
}

// Debian's Chromium, headless, on profile, with extension as its only extension (playwright-core;
// options adds to or overrides the launch options).
export function launchChromium(profile, extension, options = {}) {
  const args = [`--disable-extensions-except=${extension}`, `--load-extension=${extension}`];
  if (process.getuid?.() === 0) args.push("--no-sandbox");  // Chromium's sandbox refuses root
  return chromium.launchPersistentContext(profile, {
    executablePath: onPath("chromium"),
    headless: true,
    ignoreDefaultArgs: ["--disable-extensions"],
    args,
    timeout: 60_000,
    ...options,
  });
}

// Firefox ESR, headless, on profile with HOME home, in a process group of its own (it starts
// helper processes): the process, what it has written so far, and a promise of its exit.
export function startFirefox(profile, home) {
  const child = spawn(onPath("firefox-esr"), ["--headless", "--no-remote", "--profile", profile,
                                              "about:blank"], {
    env: {...process.env, HOME: home, MOZ_HEADLESS: "1"},
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve({exited: code})));
  return {child, exited, output: () => output};
}

// Ends a browser started in a process group of its own, with its helpers, if it still runs.
export function stopBrowser(child) {
  if (child?.exitCode !== null) return;
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {}
}

// A server on 127.0.0.1 for one POST of results from an extension (which may post to it but,
// being another origin, read nothing back): the server, its port, and a promise of the results.
export function resultsServer() {
  return new Promise((resolveServer) => {
    let deliver;
    const results = new Promise((resolve) => (deliver = resolve));
    const server = http.createServer((request, response) => {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => {
        response.writeHead(204, {"Access-Control-Allow-Origin": "*"});
        response.end();
        if (request.method === "POST" && request.url === "/results") deliver(JSON.parse(body));
      });
    });
    server.listen(0, "127.0.0.1", () => resolveServer({server, port: server.address().port, results}));
  });
}

// What the extension reported once Firefox ran it; fails the test if Firefox ended first or
// nothing came within 90 s, with the end of what Firefox said.
export async function firefoxResults(firefox, results) {
  const timeout = new Promise((resolve) => setTimeout(() => resolve({timedOut: true}), 90_000).unref());
  const outcome = await Promise.race([results, firefox.exited, timeout]);
  assert.ok(!outcome.exited && !outcome.timedOut,
            `no results from the extension (${JSON.stringify(outcome)}); Firefox said:\n${firefox.output().slice(-3000)}`);
  assert.equal(outcome.failure, undefined, outcome.failure);
  return outcome;
}
