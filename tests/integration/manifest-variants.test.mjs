// Variants of the user's manifest, each judged twice: by nm-client --check-manifest (ok or a
// problem) and by the real browser (a reply through the sample extension, or an error). The
// two must agree. Each browser runs once and tries every variant in turn: both read the manifest
// afresh for each message.
import assert from "node:assert/strict";
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {after, test} from "node:test";

import {
  addBackgroundScript, CHROMIUM_EXTENSION_ID, extensionWithCases, FIREFOX_EXTENSION_ID, launchChromium, privateHost,
  REPO, startFirefox, stopBrowser, temporaryFolder, writeFirefoxProfile,
} from "./support.mjs";

const NM_CLIENT = process.env.NM_CLIENT ?? path.join(REPO, "build/release/nm-client");
const folder = temporaryFolder("echo-host-variants-");
const home = path.join(folder, "home");
fs.mkdirSync(home);
const host = privateHost(folder);
const ORIGIN = `chrome-extension://${CHROMIUM_EXTENSION_ID}/`;
const OTHER = {chromium: "chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/", firefox: "other@example.org"};
const OWN = {chromium: ORIGIN, firefox: FIREFOX_EXTENSION_ID};

let firefox;
let server;
after(() => {
  stopBrowser(firefox?.child);
  server?.close();
  fs.rmSync(folder, {recursive: true, force: true});
});

const allowed = (family, list) =>
  `"${family === "chromium" ? "allowed_origins" : "allowed_extensions"}": ${JSON.stringify(list)}`;
const base = (family) => [`"name": "echo_host"`, `"description": "test"`,
                          `"path": ${JSON.stringify(host)}`, `"type": "stdio"`,
                          allowed(family, [OWN[family]])];
const object = (members) => `{\n  ${members.join(",\n  ")}\n}\n`;
// The base manifest with the member whose key starts with key replaced.
const replaced = (family, key, member) =>
  object(base(family).map((m) => (m.startsWith(`"${key}`) ? member : m)));

// The base manifest with "description" made "test" and then content, bytes written as they
// are (a Buffer) or text.
const described = (family, content) => {
  const [head, tail] = object(base(family)).split('"test"');
  return Buffer.concat([Buffer.from(`${head}"test`), Buffer.from(content), Buffer.from(`"${tail}`)]);
};
const bytes = (hex) => Buffer.from(hex.replaceAll(" ", ""), "hex");
// The base manifest with an extra member whose value is depth arrays, one inside the other: the
// document then nests depth + 1 deep.
const nested = (family, depth) => object([...base(family), `"x_deep": ${"[".repeat(depth)}${"]".repeat(depth)}`]);

// Hosts beside the good one: each kind that Chromium cannot run, or that answers what is not JSON.
const broken = (name, text, mode) => {
  const file = path.join(folder, "broken", name);
  fs.mkdirSync(path.dirname(file), {recursive: true});
  if (text !== null) fs.writeFileSync(file, text, {mode});
  return file;
};
fs.mkdirSync(path.join(folder, "broken", "a-folder"), {recursive: true});
const BROKEN_HOSTS = {
  "was moved away": broken("moved-away", null),
  "is not executable": broken("not-executable", "#!/bin/sh\n", 0o644),
  "is a folder": path.join(folder, "broken", "a-folder"),
  "names a missing interpreter": broken("no-interpreter", "#!/nonexistent/python3\n", 0o755),
  "has no #! line": broken("no-shebang", `exec ${JSON.stringify(host)}\n`, 0o755),
};

// only: the one family the variant is for; words: the browser's message must be the one that
// nm-client says it gives.
const variants = [
  {name: "as installed", text: (f) => object(base(f))},
  {name: "a /* comment */ inside", text: (f) => object(base(f)).replace("{", "{ /* a comment */")},
  {name: "a UTF-8 byte-order mark before it", text: (f) => "\ufeff" + object(base(f))},
  {name: "a trailing comma", text: (f) => object(base(f)).replace(/\n}\n$/, ",\n}\n")},
  {name: "no description", text: (f) => object(base(f).filter((m) => !m.startsWith('"description"')))},
  {name: 'an empty "description"', text: (f) => replaced(f, "description", '"description": ""')},
  {name: '"path" twice, the last one wrong',
   text: (f) => object([...base(f), '"path": "/nonexistent/echo-host"'])},
  {name: '"path" twice, the last one right',
   text: (f) => object(['"path": "/nonexistent/echo-host"', ...base(f)])},
  {name: "the allowed list twice, the last another ID",
   text: (f) => object([...base(f), allowed(f, [OTHER[f]])])},
  {name: "an empty allowed list", text: (f) => replaced(f, "allowed", allowed(f, []))},
  {name: "an origin without the trailing slash", only: "chromium",
   text: (f) => replaced(f, "allowed", allowed(f, [ORIGIN.slice(0, -1)]))},
  {name: "an origin with a path", only: "chromium",
   text: (f) => replaced(f, "allowed", allowed(f, [`${ORIGIN}page.html`]))},
  {name: "a Firefox ID among the origins", only: "chromium",
   text: (f) => replaced(f, "allowed", allowed(f, [ORIGIN, FIREFOX_EXTENSION_ID]))},
  {name: "a wildcard among the origins", only: "chromium",
   text: (f) => replaced(f, "allowed", allowed(f, [ORIGIN, "chrome-extension://*/"]))},
  {name: "a malformed ID among the extensions", only: "firefox",
   text: (f) => replaced(f, "allowed", allowed(f, [FIREFOX_EXTENSION_ID, "echo-host-sample"]))},
  {name: '"name" other than the file\'s', text: (f) => replaced(f, "name", '"name": "other_host"')},
  {name: 'a relative "path"', text: (f) => replaced(f, "path", '"path": "host/echo-host"')},
  {name: '"type": "pipe"', text: (f) => replaced(f, "type", '"type": "pipe"')},
  {name: "an unknown extra key", text: (f) => object([...base(f), '"x_note": "extra"'])},
  {name: "half a surrogate pair in an extra key", only: "chromium",
   text: (f) => object([...base(f), '"x_note": ["\\udc00"]'])},
  {name: "a 4-byte character (F0 9F 98 80) in a string", text: (f) => described(f, bytes("f0 9f 98 80"))},
  {name: "an overlong 2-byte form (C0 AF) in a string", text: (f) => described(f, bytes("c0 af"))},
  {name: "an overlong 3-byte form (E0 80 AF) in a string", text: (f) => described(f, bytes("e0 80 af"))},
  {name: "a code point past U+10FFFF (F4 90 80 80) in a string", text: (f) => described(f, bytes("f4 90 80 80"))},
  {name: "an encoded surrogate (ED A0 80) in a string", text: (f) => described(f, bytes("ed a0 80"))},
  {name: "a character cut short (E2 82) in a string", text: (f) => described(f, bytes("e2 82"))},
  {name: "a byte FF in a comment", only: "chromium",
   text: (f) => Buffer.concat([bytes("2f 2a ff 2a 2f"), Buffer.from(object(base(f)))])},
  {name: "a raw line feed (0A) in a string", text: (f) => described(f, bytes("0a"))},
  {name: "a raw carriage return (0D) in a string", text: (f) => described(f, bytes("0d"))},
  {name: "a raw tab (09) in a string", text: (f) => described(f, bytes("09"))},
  {name: "a raw 01 in a string", text: (f) => described(f, bytes("01"))},
  {name: "a raw NUL (00) in a string", text: (f) => described(f, bytes("00"))},
  {name: "a \\x41 escape", text: (f) => described(f, "\\x41")},
  {name: "a \\x escape with one hex digit", text: (f) => described(f, "\\x4")},
  {name: "a \\v escape", text: (f) => described(f, "\\v")},
  {name: 'a "path" with \\x2f for each slash', only: "chromium",
   text: (f) => replaced(f, "path", `"path": ${JSON.stringify(host).replaceAll("/", "\\x2f")}`)},
  {name: "a // comment ended by a carriage return alone", only: "chromium",
   text: (f) => object(base(f)).replace("{\n  ", "{ // a comment\r")},
  {name: "a // comment at the end without a line break", only: "chromium",
   text: (f) => object(base(f)).trimEnd() + " // the end"},
  {name: "nested 199 deep", only: "chromium", text: (f) => nested(f, 198)},
  {name: "nested 200 deep", only: "chromium", text: (f) => nested(f, 199)},
  {name: "nested 199 deep, a number in the innermost", only: "chromium",
   text: (f) => nested(f, 198).replace("[]", "[1]")},
  {name: "nested 199 deep, an object innermost", only: "chromium",
   text: (f) => nested(f, 198).replace("[]", "{}")},
  {name: "nested 200 deep, an object innermost", only: "chromium",
   text: (f) => nested(f, 199).replace("[]", "{}")},
  {name: "a number past the largest double (1.8e308)", only: "chromium",
   text: (f) => object([...base(f), '"x_big": 1.8e308'])},
  {name: "a negative number past the largest double (-1.8e308)", only: "chromium",
   text: (f) => object([...base(f), '"x_big": -1.8e308'])},
  {name: "a 400-digit integer", only: "chromium",
   text: (f) => object([...base(f), `"x_big": 1${"0".repeat(399)}`])},
  {name: "a number below the smallest double (1e-400)", only: "chromium",
   text: (f) => object([...base(f), '"x_small": 1e-400'])},
  {name: "the largest double (1.7976931348623157e308)", only: "chromium",
   text: (f) => object([...base(f), '"x_big": 1.7976931348623157e308'])},
  {name: "a wrong extension ID",
   text: (f) => replaced(f, "allowed", allowed(f, [OTHER[f]]))},
  // Hosts the browser cannot run, or that answer what is not JSON: the browser's words too.
  ...Object.entries(BROKEN_HOSTS).map(([what, file]) => ({
    name: `a host that ${what}`, words: true,
    text: (f) => replaced(f, "path", `"path": ${JSON.stringify(file)}`)})),
];

const variantsFor = (family) => variants.filter((v) => !v.only || v.only === family);

// Writes the variant as the user's manifest and asks nm-client about it for the extension that
// calls: "ok" or the problem.
function writeAndCheck(file, family, variant) {
  fs.mkdirSync(path.dirname(file), {recursive: true});
  fs.writeFileSync(file, variant.text(family));
  const caller = family === "firefox" ? ["--firefox-id", FIREFOX_EXTENSION_ID]
                                      : ["--extension-id", CHROMIUM_EXTENSION_ID];
  const r = spawnSync(NM_CLIENT, ["--check-manifest", file, "--browser", family, ...caller],
                      {encoding: "utf8", env: {...process.env, HOME: home}});
  return {ok: r.status === 0, said: (r.stdout + r.stderr).trim()};
}

// The browser's verdict: the echo came back, or what the browser said instead.
function judge(t, family, variant, check, answer) {
  const works = answer.value?.echo === "variant";
  const browserSaid = works ? "a reply" : answer.error ?? JSON.stringify(answer);
  return t.test(variant.name, () => {
    t.diagnostic(`${family}, ${variant.name}: ${browserSaid}`);
    assert.equal(check.ok, works,
                 `${family}, ${variant.name}: nm-client says "${check.said}", the browser ${browserSaid}`);
    // Every message the line names after "says" (it may give two that come in either order).
    const after = check.said.split(/(?:Chromium|Firefox) says /)[1] ?? "";
    const predicted = [...after.matchAll(/"([^"]+)"/g)].map((m) => m[1]);
    if (variant.words && !works) {
      assert.ok(predicted.some((p) => browserSaid.includes(p)),
                `${family}, ${variant.name}: nm-client says "${check.said}", the browser ${browserSaid}`);
    }
  });
}

test("Chromium and nm-client agree on every variant of the manifest", {timeout: 120_000}, async (t) => {
  const profile = path.join(folder, "chromium-profile");
  const file = path.join(profile, "NativeMessagingHosts/echo_host.json");
  const extension = extensionWithCases(folder);
  const context = await launchChromium(profile, extension, {env: {...process.env, HOME: home}});
  try {
    const page = await context.newPage();
    await page.goto(`chrome-extension://${CHROMIUM_EXTENSION_ID}/page.html`);
    for (const variant of variantsFor("chromium")) {
      const check = writeAndCheck(file, "chromium", variant);
      const answer = await page.evaluate(async () => {
        try {
          return {value: await chrome.runtime.sendNativeMessage("echo_host", {text: "variant"})};
        } catch (error) {
          return {error: String(error?.message ?? error)};
        }
      });
      await judge(t, "chromium", variant, check, answer);
    }
  } finally {
    await context.close();
  }
});

// Added to the extension's background in Firefox: asks the test's server for each variant in
// turn (the server writes it before answering), and posts what the browser said.
const FIREFOX_DRIVER = `(async () => {
  const {port} = await (await fetch(browser.runtime.getURL("driver.json"))).json();
  const post = (where, body) => fetch(\`http://127.0.0.1:\${port}/\${where}\`,
                                      {method: "POST", headers: {"Content-Type": "text/plain"}, body});
  for (;;) {
    const next = await (await post("next", "")).json();
    if (next.done) return;
    let answer;
    try {
      answer = {value: await browser.runtime.sendNativeMessage("echo_host", {text: "variant"})};
    } catch (error) {
      answer = {error: String(error?.message ?? error)};
    }
    await post("answer", JSON.stringify(answer));
  }
})();
`;

// Serves the variants one by one to the driver; resolves with each one's check and answer.
function variantServer(file, list) {
  const results = [];
  let deliver;
  const done = new Promise((resolve) => (deliver = resolve));
  server = http.createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      // The extension is another origin: it may read the answer with this header.
      response.writeHead(200, {"Access-Control-Allow-Origin": "*", "Content-Type": "application/json"});
      if (request.url === "/answer") results.at(-1).answer = JSON.parse(body);
      if (request.url === "/next" && results.length < list.length) {
        const variant = list[results.length];
        results.push({variant, check: writeAndCheck(file, "firefox", variant)});
        response.end(JSON.stringify({}));
        return;
      }
      response.end(JSON.stringify({done: results.length === list.length}));
      if (request.url === "/next") deliver(results);
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({port: server.address().port, done})));
}

test("Firefox and nm-client agree on every variant of the manifest", {timeout: 150_000}, async (t) => {
  const file = path.join(home, ".mozilla/native-messaging-hosts/echo_host.json");
  // Firefox falls back on the system's folder when the user's manifest is refused.
  for (const system of ["/usr/lib/mozilla", "/usr/lib64/mozilla"]) {
    assert.ok(!fs.existsSync(path.join(system, "native-messaging-hosts/echo_host.json")),
              `${system} has an echo_host manifest, which Firefox would use instead of a refused one`);
  }
  const list = variantsFor("firefox");
  const {port, done} = await variantServer(file, list);
  const extension = extensionWithCases(path.join(folder, "firefox"));
  addBackgroundScript(extension, "driver", FIREFOX_DRIVER, {port});
  const profile = path.join(folder, "firefox-profile");
  writeFirefoxProfile(profile, extension);

  firefox = startFirefox(profile, home);
  const timeout = new Promise((resolve) => setTimeout(() => resolve({timedOut: true}), 120_000).unref());
  const results = await Promise.race([done, firefox.exited, timeout]);
  assert.ok(Array.isArray(results),
            `the extension did not try every variant (${JSON.stringify(results)}); Firefox said:\n${firefox.output().slice(-3000)}`);
  for (const {variant, check, answer} of results) await judge(t, "firefox", variant, check, answer);
});
