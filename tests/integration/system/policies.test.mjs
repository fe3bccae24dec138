// The administrator's native messaging policies, as real Chromium applies them and as
// nm-client --check reads them: each case's policy files are bound over /etc/chromium in a
// mount namespace of the test's own (as root), where both run. It runs after the other files,
// alone, as the package test does.
import assert from "node:assert/strict";
import {execFileSync, spawnSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, test} from "node:test";

import {
  CHROMIUM_EXTENSION_ID, extensionWithCases, INSTALL_HOST, privateHost, REPO, temporaryFolder,
} from "../support.mjs";

const NM_CLIENT = process.env.NM_CLIENT ?? path.join(REPO, "build/release/nm-client");
const why = process.getuid?.() !== 0 ? "needs root, for a mount namespace"
  : spawnSync("unshare", ["-m", "true"]).status !== 0 ? "unshare -m is not allowed here" : null;
const folder = why ? null : temporaryFolder("echo-host-policies-");
after(() => folder && fs.rmSync(folder, {recursive: true, force: true}));

const DISABLED = "Access to the native messaging host was disabled by the system administrator.";
const NOT_FOUND = "Specified native messaging host not found.";
// Each case: its policy files under /etc/chromium/policies, and what Chromium says.
const CASES = [
  {name: "no policy", files: {}, says: "ok"},
  {name: "a blocklist of \"*\"", files: {"managed/a.json": {NativeMessagingBlocklist: ["*"]}}, says: DISABLED},
  {name: "a blocklist naming the host", files: {"managed/a.json": {NativeMessagingBlocklist: ["echo_host"]}},
   says: DISABLED},
  {name: "\"*\" blocked, the host allowed",
   files: {"managed/a.json": {NativeMessagingBlocklist: ["*"], NativeMessagingAllowlist: ["echo_host"]}},
   says: "ok"},
  {name: "no user-level hosts, and the manifest is the user's",
   files: {"managed/a.json": {NativeMessagingUserLevelHosts: false}}, says: NOT_FOUND},
  {name: "a blocklist only recommended", files: {"recommended/a.json": {NativeMessagingBlocklist: ["*"]}},
   says: "ok"},
  {name: "two files, the later by name unblocking",
   files: {"managed/a.json": {NativeMessagingBlocklist: ["*"]}, "managed/b.json": {NativeMessagingBlocklist: []}},
   says: "ok"},
  // As text where the bytes matter.
  {name: "a trailing comma", files: {"managed/a.json": '{"NativeMessagingBlocklist": ["*"],}'}, says: DISABLED},
  {name: "a comment", files: {"managed/a.json": '{/* x */ "NativeMessagingBlocklist": ["*"]}'}, says: DISABLED},
  {name: "a number among the names", files: {"managed/a.json": {NativeMessagingBlocklist: ["*", 1]}},
   says: DISABLED},
  {name: "a file named a.JSON", files: {"managed/a.JSON": {NativeMessagingBlocklist: ["*"]}}, says: DISABLED},
  {name: "a file named a.txt", files: {"managed/a.txt": {NativeMessagingBlocklist: ["*"]}}, says: DISABLED},
  {name: "a file named .json", files: {"managed/.json": {NativeMessagingBlocklist: ["*"]}}, says: DISABLED},
  {name: "a later file's blocklist a string",
   files: {"managed/a.json": {NativeMessagingBlocklist: ["*"]}, "managed/b.json": {NativeMessagingBlocklist: "x"}},
   says: "ok"},
  {name: "a later file's blocklist of a number",
   files: {"managed/a.json": {NativeMessagingBlocklist: ["*"]}, "managed/b.json": {NativeMessagingBlocklist: [1]}},
   says: "ok"},
  {name: "an allowlist with a number beside the host",
   files: {"managed/a.json": {NativeMessagingBlocklist: ["*"], NativeMessagingAllowlist: ["echo_host", 1]}},
   says: "ok"},
  {name: "half a surrogate pair in another string: the file thrown away",
   files: {"managed/a.json": '{"x": "\\ud800", "NativeMessagingBlocklist": ["*"]}'}, says: "ok"},
  {name: "user-level hosts off as the string \"false\"",
   files: {"managed/a.json": {NativeMessagingUserLevelHosts: "false"}}, says: "ok"},
  // Larger than any file nm-client reads of a user's: Chromium reads it all the same.
  {name: "a file of 17 MiB",
   files: {"managed/a.json": `{"x": "${"a".repeat(17 << 20)}", "NativeMessagingBlocklist": ["*"]}`},
   says: DISABLED},
];

// What nm-client --check predicts: "ok", or the first browser message it names.
function predicted(output, status) {
  if (status === 0) return "ok";
  return output.match(/Chromium says "([^"]+)"/)?.[1] ?? output.match(/it says "([^"]+)"/)?.[1] ?? output;
}

test("Chromium and nm-client --check agree on each native messaging policy", {skip: why ?? false,
                                                                             timeout: 600_000}, () => {
  const host = privateHost(folder);
  const extension = extensionWithCases(folder);
  for (const c of CASES) {
    const base = path.join(folder, `case${CASES.indexOf(c)}`);
    const profile = path.join(base, "profile");
    execFileSync(INSTALL_HOST, ["--user", "--browser", "chromium", "--user-data-dir", profile, "--host", host,
                                "--extension-id", CHROMIUM_EXTENSION_ID]);
    // The real folder's files, and the case's policies.
    const etc = path.join(base, "etc-chromium");
    fs.cpSync("/etc/chromium", etc, {recursive: true});
    for (const [file, policy] of Object.entries(c.files)) {
      fs.mkdirSync(path.dirname(path.join(etc, "policies", file)), {recursive: true});
      fs.writeFileSync(path.join(etc, "policies", file), typeof policy === "string" ? policy : JSON.stringify(policy));
    }
    const script = 'mount --bind "$1" /etc/chromium && node "$2" "$3" "$4" && echo && ' +
                   '"$5" --check echo_host --browser chromium --user-data-dir "$3"; echo "status $?"';
    const r = spawnSync("unshare", ["-m", "--propagation", "private", "sh", "-c", script, "sh", etc,
                                    path.join(REPO, "tests/integration/system/policy-probe.mjs"), profile,
                                    extension, NM_CLIENT], {encoding: "utf8", timeout: 120_000});
    const [browserLine, ...check] = r.stdout.split("\n");
    const browser = JSON.parse(browserLine);
    const status = Number(r.stdout.match(/status (\d+)/)?.[1]);
    const says = browser.error ?? (browser.reply?.echo === "policy" ? "ok" : JSON.stringify(browser));
    console.log(`# ${c.name}: Chromium: ${says}`);
    assert.equal(says, c.says, `${c.name}: the real browser`);
    assert.equal(predicted(check.join("\n"), status), c.says, `${c.name}: nm-client --check\n${check.join("\n")}`);
  }
});
