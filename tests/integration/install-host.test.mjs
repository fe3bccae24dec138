// scripts/install-host against a temporary HOME and root, never the real ones.
import assert from "node:assert/strict";
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {after, test} from "node:test";

import {INSTALL_HOST, REPO, temporaryFolder} from "./support.mjs";

const folder = temporaryFolder("echo-host-install-");
after(() => fs.rmSync(folder, {recursive: true, force: true}));

const ID = "abcdefghijklmnopabcdefghijklmnop";
const FIREFOX_ID = "echo@example.org";
const host = path.join(folder, "bin", "echo-host");
fs.mkdirSync(path.dirname(host));
fs.writeFileSync(host, "#!/bin/sh\n", {mode: 0o755});

let runs = 0;
// A fresh HOME and root for each run; uname may be replaced to pose as macOS. The scope is
// --user unless given (these tests may run as root, who must name one).
function run(args, {os = null, home = null, env: extra = {}, scoped = false} = {}) {
  if (!scoped && !args.includes("--system") && !args.includes("--user")) args = ["--user", ...args];
  const base = path.join(folder, `run${++runs}`);
  const bin = path.join(base, "fake-bin");
  fs.mkdirSync(bin, {recursive: true});
  if (os) fs.writeFileSync(path.join(bin, "uname"), `#!/bin/sh\necho ${os}\n`, {mode: 0o755});
  const env = {...process.env, HOME: home ?? path.join(base, "home"), PATH: `${bin}:${process.env.PATH}`,
               ...extra};
  const result = spawnSync(INSTALL_HOST, args, {env, encoding: "utf8"});
  return {...result, home: env.HOME, root: path.join(base, "root")};
}

const all = ["--host", host, "--extension-id", ID, "--firefox-id", FIREFOX_ID];

// Folders per OS and scope, and which of them take Firefox's manifest shape. Browsers that
// share a folder (Chrome's channels for every user, Brave and Opera on macOS) share one file.
const layouts = [
  {os: null, scope: "--user", at: "home", chromium: [
    ".config/google-chrome/NativeMessagingHosts",
    ".config/google-chrome-beta/NativeMessagingHosts",
    ".config/google-chrome-unstable/NativeMessagingHosts",
    ".config/google-chrome-for-testing/NativeMessagingHosts",
    ".config/chromium/NativeMessagingHosts",
    ".config/microsoft-edge/NativeMessagingHosts",
    ".config/microsoft-edge-beta/NativeMessagingHosts",
    ".config/microsoft-edge-dev/NativeMessagingHosts",
    ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts",
    ".config/BraveSoftware/Brave-Browser-Beta/NativeMessagingHosts",
    ".config/BraveSoftware/Brave-Browser-Nightly/NativeMessagingHosts",
    ".config/vivaldi/NativeMessagingHosts",
    ".config/vivaldi-snapshot/NativeMessagingHosts",
  ], firefox: [
    ".mozilla/native-messaging-hosts",
    ".librewolf/native-messaging-hosts",
  ]},
  {os: null, scope: "--system", at: "root", chromium: [
    "etc/opt/chrome/native-messaging-hosts",
    "etc/chromium/native-messaging-hosts",
    "etc/opt/edge/native-messaging-hosts",
  ], firefox: [
    "usr/lib/mozilla/native-messaging-hosts",
  ]},
  {os: "Darwin", scope: "--user", at: "home", chromium: [
    "Library/Application Support/Google/Chrome/NativeMessagingHosts",
    "Library/Application Support/Google/Chrome Beta/NativeMessagingHosts",
    "Library/Application Support/Google/Chrome Dev/NativeMessagingHosts",
    "Library/Application Support/Google/Chrome Canary/NativeMessagingHosts",
    "Library/Application Support/Google/Chrome for Testing/NativeMessagingHosts",
    "Library/Application Support/Chromium/NativeMessagingHosts",
    "Library/Application Support/Microsoft Edge/NativeMessagingHosts",
    "Library/Application Support/Microsoft Edge Beta/NativeMessagingHosts",
    "Library/Application Support/Microsoft Edge Dev/NativeMessagingHosts",
    "Library/Application Support/Microsoft Edge Canary/NativeMessagingHosts",
    "Library/Application Support/Vivaldi/NativeMessagingHosts",
    "Library/Application Support/Vivaldi Snapshot/NativeMessagingHosts",
  ], firefox: [
    "Library/Application Support/Mozilla/NativeMessagingHosts",
    "Library/Application Support/LibreWolf/NativeMessagingHosts",
  ]},
  {os: "Darwin", scope: "--system", at: "root", chromium: [
    "Library/Google/Chrome/NativeMessagingHosts",
    "Library/Application Support/Chromium/NativeMessagingHosts",
    "Library/Microsoft/Edge/NativeMessagingHosts",
  ], firefox: [
    "Library/Application Support/Mozilla/NativeMessagingHosts",
  ]},
];

// Every file below dir, as paths relative to it.
function filesUnder(dir, prefix = "") {
  if (!fs.existsSync(dir)) return [];
  const files = [];
  for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
    const relative = path.join(prefix, entry.name);
    if (entry.isDirectory()) files.push(...filesUnder(path.join(dir, entry.name), relative));
    else files.push(relative);
  }
  return files.sort();
}

test("each browser's manifest lands where that browser reads it, in its own shape", () => {
  for (const layout of layouts) {
    const root = path.join(folder, `root${runs}`);
    // --system always under --root here: these tests may run as root.
    const scope = layout.scope === "--system" ? ["--system", "--root", root] : ["--user"];
    const r = run(["--browser", "all", ...scope, ...all], {os: layout.os});
    assert.equal(r.status, 0, r.stderr);
    const base = layout.at === "home" ? r.home : root;
    const expected = [...layout.chromium, ...layout.firefox].map((d) => path.join(d, "echo_host.json")).sort();
    assert.deepEqual(filesUnder(base), expected, `${layout.os ?? "Linux"} ${layout.scope}`);
    for (const [family, dirs] of [["chromium", layout.chromium], ["firefox", layout.firefox]]) {
      for (const dir of dirs) {
        const manifest = JSON.parse(fs.readFileSync(path.join(base, dir, "echo_host.json"), "utf8"));
        const allowed = family === "firefox" ?
            {allowed_extensions: [FIREFOX_ID]} :
            {allowed_origins: [`chrome-extension://${ID}/`]};
        assert.deepEqual(manifest, {
          name: "echo_host",
          description: manifest.description,
          path: fs.realpathSync(host),
          type: "stdio",
          ...allowed,
        }, dir);
      }
    }
  }
});

test("Firefox's system manifest also goes to /usr/lib64/mozilla where the system has a /usr/lib64", () => {
  const root = path.join(folder, "lib64-root");
  fs.mkdirSync(path.join(root, "usr/lib64"), {recursive: true});
  const r = run(["--system", "--root", root, "--browser", "firefox", "--host", host,
                 "--firefox-id", FIREFOX_ID]);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(filesUnder(root), ["usr/lib/mozilla/native-messaging-hosts/echo_host.json",
                                      "usr/lib64/mozilla/native-messaging-hosts/echo_host.json"]);
});

test("a relative host path is made absolute, and a chosen browser gets only its own manifest", () => {
  const relative = path.relative(process.cwd(), host);
  const r = run(["--browser", "chromium", "--host", relative, "--extension-id", ID,
                 "--extension-id", "ponmlkjihgfedcbaponmlkjihgfedcba", "--name", "org.example.echo_2"]);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(filesUnder(r.home), [".config/chromium/NativeMessagingHosts/org.example.echo_2.json"]);
  const manifest = JSON.parse(fs.readFileSync(
      path.join(r.home, ".config/chromium/NativeMessagingHosts/org.example.echo_2.json"), "utf8"));
  assert.equal(manifest.path, fs.realpathSync(host));
  assert.deepEqual(manifest.allowed_origins, [`chrome-extension://${ID}/`,
                                              "chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/"]);
});

test("uninstall removes exactly what install wrote; dry runs change nothing", () => {
  const home = path.join(folder, "shared-home");
  const foreign = path.join(home, ".config/chromium/NativeMessagingHosts/echo_host.json");
  const every = ["--browser", "all", ...all];
  assert.equal(run(["--dry-run", ...every], {home}).status, 0);
  assert.deepEqual(filesUnder(home), []);
  assert.equal(run(every, {home}).status, 0);
  const written = filesUnder(home);
  assert.equal(written.length, layouts[0].chromium.length + layouts[0].firefox.length);
  // A manifest of the same name from someone else stays.
  fs.writeFileSync(foreign, '{"name": "echo_host", "description": "not ours"}');
  const dry = run(["--uninstall", "--dry-run"], {home});
  assert.match(dry.stdout, /would remove/);
  assert.equal(filesUnder(home).length, written.length);
  const r = run(["--uninstall"], {home});
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stderr, /leaving .*chromium.*: it was not written by install-host/);
  assert.deepEqual(filesUnder(home), [".config/chromium/NativeMessagingHosts/echo_host.json"]);
});

test("every refusal is one clear line and changes nothing", () => {
  const notExecutable = path.join(folder, "not-executable");
  fs.writeFileSync(notExecutable, "", {mode: 0o644});
  // Once written into the manifest by a command substitution, whose failure went unseen.
  const withTab = path.join(folder, "with\ttab");
  fs.writeFileSync(withTab, "#!/bin/sh\n", {mode: 0o755});
  const cases = [
    [["--name", ".echo", ...all], /'\.echo' is not a valid host name/],
    [["--name", "echo.", ...all], /'echo\.' is not a valid host name/],
    [["--name", "echo..host", ...all], /'echo\.\.host' is not a valid host name/],
    [["--name", "Echo", ...all], /'Echo' is not a valid host name/],
    [["--name", "echo-host", ...all], /'echo-host' is not a valid host name/],
    [["--browser", "safari", ...all], /unknown browser 'safari'/],
    [["--extension-id", "short", "--host", host], /'short' is not a Chromium extension ID/],
    [["--firefox-id", "no-at-sign", "--host", host], /'no-at-sign' is not a Firefox extension ID/],
    [["--host", path.join(folder, "missing"), "--extension-id", ID, "--browser", "chrome"], /is not a file/],
    [["--host", notExecutable, "--extension-id", ID, "--browser", "chrome"], /is not executable/],
    [["--browser", "chrome", "--host", host], /need at least one --extension-id/],
    [["--browser", "firefox", "--host", host], /needs at least one --firefox-id/],
    [["--host", withTab, "--extension-id", ID, "--browser", "chromium"], /the host path has a control character/],
    [["--browser", "chrome-canary", ...all], /there is no chrome-canary for this system/],
    [["--browser", "chromium-snap", ...all], /Chromium's snap cannot start native messaging hosts/],
    [["--copy-host", "--browser", "chromium", ...all], /--copy-host goes with --system/],
    [["--frobnicate"], /unknown option '--frobnicate'/],
    [["--host"], /--host needs a value/],
  ];
  for (const [args, message] of cases) {
    const r = run(args);
    assert.equal(r.status, 2, args.join(" "));
    assert.match(r.stderr, message);
    assert.match(r.stderr, /^install-host: [^\n]*\n$/, "one line");
    assert.deepEqual(filesUnder(r.home), []);
  }
});

const isRoot = process.getuid?.() === 0;

// The modes of every folder and file below dir, relative to it.
function modesUnder(dir) {
  const modes = {};
  for (const file of filesUnder(dir)) {
    for (let part = file; part !== "."; part = path.dirname(part)) {
      modes[part] = fs.statSync(path.join(dir, part)).mode & 0o7777;
    }
  }
  return modes;
}

test("folders are 0755 and manifests 0644 under any umask", () => {
  for (const scope of [["--user"], ["--system", "--root"]]) {
    const base = path.join(folder, `umask${runs}`);
    const args = scope[0] === "--system" ? [...scope, path.join(base, "root")] : scope;
    const home = path.join(base, "home");
    fs.mkdirSync(home, {recursive: true});
    const r = spawnSync("sh", ["-c", 'umask 077; exec "$0" "$@"', INSTALL_HOST, ...args,
                               "--browser", "chromium", "--browser", "firefox", ...all],
                        {env: {...process.env, HOME: home}, encoding: "utf8"});
    assert.equal(r.status, 0, r.stderr);
    const top = scope[0] === "--system" ? path.join(base, "root") : home;
    const modes = modesUnder(top);
    assert.ok(Object.keys(modes).length > 4, JSON.stringify(modes));
    for (const [part, mode] of Object.entries(modes)) {
      assert.equal(mode, part.endsWith(".json") ? 0o644 : 0o755, `${scope[0]} ${part}`);
    }
  }
});

test("as root, a scope must be named", {skip: !isRoot && "needs root"}, () => {
  const r = run(["--browser", "chromium", ...all], {scoped: true});
  assert.equal(r.status, 2);
  assert.match(r.stderr, /^install-host: running as root: say --system .* or --user .*\n$/);
  assert.deepEqual(filesUnder(r.home), []);
});

test("for every user, a host that others could change or cannot reach is refused",
     {skip: !isRoot && "needs root"}, () => {
  const base = path.join(folder, "system-hosts");
  fs.mkdirSync(base);
  fs.chmodSync(folder, 0o755);
  const make = (dir, mode, owner = 0) => {
    fs.mkdirSync(path.join(base, dir), {mode: 0o755});
    fs.chmodSync(path.join(base, dir), dir === "open" ? 0o777 : 0o755);
    const file = path.join(base, dir, "echo-host");
    fs.writeFileSync(file, "#!/bin/sh\n");
    fs.chmodSync(file, mode);
    fs.chownSync(file, owner, 0);
    return file;
  };
  const cases = [
    [make("open", 0o755), /open can be written by users other than root/],
    [make("theirs", 0o755, 65534), /echo-host is owned by 65534, not root/],
    [make("private", 0o700), /echo-host cannot be reached by other users/],
  ];
  for (const [file, reason] of cases) {
    const r = run(["--system", "--browser", "chromium", "--host", file, "--extension-id", ID]);
    assert.equal(r.status, 2, file);
    assert.match(r.stderr, reason);
    assert.match(r.stderr, /add --copy-host to copy it to \/usr\/local\/lib\/echo-host/);
    assert.match(r.stderr, /^install-host: [^\n]*\n$/, "one line");
  }
});

test("--copy-host puts a copy in root's folder and points the manifests at it", () => {
  for (const [given, dir] of [[[], "/usr/local/lib/echo-host"], [["/opt/echo"], "/opt/echo"]]) {
    const r = run(["--system", "--root", path.join(folder, `copy${runs}`), "--copy-host", ...given,
                   "--browser", "chromium", "--browser", "firefox", ...all]);
    assert.equal(r.status, 0, r.stderr);
    const root = path.join(folder, `copy${runs - 1}`);
    const copy = path.join(root, dir, "echo-host");
    assert.equal(fs.readFileSync(copy, "utf8"), fs.readFileSync(host, "utf8"));
    assert.equal(fs.statSync(copy).mode & 0o777, 0o755);
    for (const manifest of ["etc/chromium/native-messaging-hosts/echo_host.json",
                            "usr/lib/mozilla/native-messaging-hosts/echo_host.json"]) {
      assert.equal(JSON.parse(fs.readFileSync(path.join(root, manifest), "utf8")).path,
                   `${dir}/echo-host`);
    }
  }
});

test("Chromium's folders follow CHROME_CONFIG_HOME, then XDG_CONFIG_HOME; Brave's only the latter", () => {
  const cases = [
    [{XDG_CONFIG_HOME: "xdg"}, {chromium: "xdg/chromium", brave: "xdg/BraveSoftware/Brave-Browser"}],
    [{XDG_CONFIG_HOME: "xdg", CHROME_CONFIG_HOME: "chrome"},
     {chromium: "chrome/chromium", brave: "xdg/BraveSoftware/Brave-Browser"}],
  ];
  for (const [variables, expected] of cases) {
    const home = path.join(folder, `config-home${runs}`);
    const env = Object.fromEntries(Object.entries(variables).map(([k, v]) => [k, path.join(home, v)]));
    const r = run(["--browser", "chromium", "--browser", "brave", "--host", host, "--extension-id", ID],
                  {home, env});
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(filesUnder(home), Object.values(expected)
                         .map((d) => path.join(d, "NativeMessagingHosts/echo_host.json")).sort());
  }
});

test("Brave and Opera on macOS get Chrome's folder, which they read", () => {
  for (const browser of ["brave", "opera"]) {
    const r = run(["--browser", browser, "--host", host, "--extension-id", ID], {os: "Darwin"});
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(filesUnder(r.home),
                     ["Library/Application Support/Google/Chrome/NativeMessagingHosts/echo_host.json"]);
  }
});

// A PATH with the tools the script uses and no browser.
function toolsOnly(bin) {
  fs.mkdirSync(bin, {recursive: true});
  for (const tool of ["sh", "sed", "grep", "awk", "find", "ls", "dirname", "basename", "cat", "mkdir",
                      "mv", "chmod", "rm", "id", "uname", "tr", "head", "readlink", "cp"]) {
    const found = ["/usr/bin", "/bin"].map((d) => path.join(d, tool)).find((f) => fs.existsSync(f));
    if (!fs.existsSync(path.join(bin, tool))) fs.symlinkSync(found, path.join(bin, tool));
  }
  return bin;
}

test("installed: only browsers whose folder or program is here, and it says which it skipped", () => {
  const base = path.join(folder, "installed");
  const home = path.join(base, "home");
  const bin = toolsOnly(path.join(base, "bin"));
  // A browser that has run leaves its files in its folder; a folder that holds only manifests
  // is what installing for a browser leaves, even one that is not here.
  fs.mkdirSync(path.join(home, ".config/google-chrome-beta"), {recursive: true});
  fs.writeFileSync(path.join(home, ".config/google-chrome-beta/Local State"), "{}");
  fs.mkdirSync(path.join(home, ".config/google-chrome/NativeMessagingHosts"), {recursive: true});
  fs.mkdirSync(path.join(home, ".var/app/org.chromium.Chromium/cache"), {recursive: true});
  fs.writeFileSync(path.join(bin, "librewolf"), "#!/bin/sh\n", {mode: 0o755});
  const r = spawnSync(INSTALL_HOST, ["--user", ...all], {env: {HOME: home, PATH: bin}, encoding: "utf8"});
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(filesUnder(home), [
    ".config/google-chrome-beta/Local State",
    ".config/google-chrome-beta/NativeMessagingHosts/echo_host.json",
    ".librewolf/native-messaging-hosts/echo_host.json",
    ".var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts/echo_host.json",
    ".var/app/org.chromium.Chromium/echo-host-wrappers/echo_host",
  ]);
  assert.match(r.stderr, /^install-host: skipped, not found here: chrome chrome-dev .*firefox.*\n$/);
  assert.doesNotMatch(r.stderr, / chrome-beta /);
  // With nothing here, nothing is guessed.
  const none = spawnSync(INSTALL_HOST, ["--user", ...all],
                         {env: {HOME: path.join(base, "empty"), PATH: toolsOnly(path.join(base, "bare"))},
                          encoding: "utf8"});
  assert.equal(none.status, 2);
  assert.match(none.stderr, /no browser found here .*; name one with --browser/);
});

test("snaps: Chromium's is refused, Firefox's reads the usual folder", () => {
  const home = path.join(folder, "snap-home");
  fs.mkdirSync(path.join(home, "snap/chromium"), {recursive: true});
  const chromium = run(["--browser", "chromium", "--host", host, "--extension-id", ID], {home});
  assert.equal(chromium.status, 2);
  assert.match(chromium.stderr, /^install-host: Chromium's snap cannot start native messaging hosts[^\n]*\n$/);
  const firefox = run(["--browser", "firefox-snap", "--host", host, "--firefox-id", FIREFOX_ID], {home});
  assert.equal(firefox.status, 0, firefox.stderr);
  assert.deepEqual(filesUnder(home), [".mozilla/native-messaging-hosts/echo_host.json"]);
});

test("Flatpak: the manifest in the app's folder starts a wrapper that leaves the sandbox", () => {
  const base = path.join(folder, "flatpak");
  const home = path.join(base, "home");
  const bin = path.join(base, "bin");
  fs.mkdirSync(bin, {recursive: true});
  const record = path.join(base, "flatpak-spawn.args");
  // A stand-in for flatpak-spawn: records its arguments, then runs the command here.
  fs.writeFileSync(path.join(bin, "flatpak-spawn"), `#!/bin/sh
printf '%s\\n' "$@" >'${record}'
[ "$1" = --host ] || exit 99
shift
case $1 in --directory=*) cd "\${1#--directory=}" && shift ;; esac
exec "$@"
`, {mode: 0o755});
  const realHost = path.join(base, "host dir", "echo-host");
  fs.mkdirSync(path.dirname(realHost));
  fs.copyFileSync(path.join(REPO, "build/release/echo-host"), realHost);
  fs.chmodSync(realHost, 0o755);
  const env = {HOME: home, PATH: `${bin}:${process.env.PATH}`};
  const cases = [
    ["chromium-flatpak", "org.chromium.Chromium", "config/chromium/NativeMessagingHosts",
     ["--extension-id", ID], [`chrome-extension://${ID}/`]],
    ["firefox-flatpak", "org.mozilla.firefox", ".mozilla/native-messaging-hosts",
     ["--firefox-id", FIREFOX_ID], [null, FIREFOX_ID]],
  ];
  for (const [browser, id, dir, ids, args] of cases) {
    const r = spawnSync(INSTALL_HOST, ["--user", "--browser", browser, "--host", realHost, ...ids],
                        {env: {...process.env, ...env}, encoding: "utf8"});
    assert.equal(r.status, 0, r.stderr);
    const wrapper = path.join(home, ".var/app", id, "echo-host-wrappers/echo_host");
    const manifestFile = path.join(home, ".var/app", id, dir, "echo_host.json");
    assert.equal(JSON.parse(fs.readFileSync(manifestFile, "utf8")).path, wrapper);
    assert.match(r.stdout, new RegExp(`run once: flatpak override --user --talk-name=org.freedesktop.Flatpak ${id.replace(/\./g, "\\.")}\n`));
    // The check reads the wrapper, wants the override, and runs the host outside the sandbox.
    const overrides = path.join(home, ".local/share/flatpak/overrides");
    fs.mkdirSync(overrides, {recursive: true});
    fs.writeFileSync(path.join(overrides, id), "[Session Bus Policy]\norg.freedesktop.Flatpak=talk\n");
    const check = spawnSync(INSTALL_HOST, ["--check", "--user", "--browser", browser],
                            {env: {...process.env, ...env}, encoding: "utf8"});
    assert.equal(check.status, 0, check.stdout + check.stderr);
    assert.match(check.stdout, new RegExp(`^${browser} user: ok as far as can be seen outside the sandbox`));
    // The wrapper, started as the browser starts it, leaves the sandbox into the host's folder.
    const browserArgs = args.map((a) => a ?? manifestFile);
    const started = spawnSync(wrapper, browserArgs, {env: {...process.env, ...env}, input: ""});
    assert.equal(started.status, 0);
    const recorded = fs.readFileSync(record, "utf8").split("\n").slice(0, -1);
    const expected = ["--host", `--directory=${path.dirname(realHost)}`, realHost,
                      ...args.map((a) => a ?? manifestFile)];
    assert.deepEqual(recorded, expected);
  }
});

// Each case sets up one fault in a fresh HOME (and root); nothing may be written, and a victim
// file that a link points at must keep its bytes.
test("writing refuses values, paths and folders that would put a file where it does not belong",
     () => {
  const base = path.join(folder, "refusals");
  fs.mkdirSync(base);
  const victim = path.join(base, "victim");
  const links = (target, at) => (fs.mkdirSync(path.dirname(at), {recursive: true}),
                                 fs.symlinkSync(target, at));
  // A host in a folder whose real name holds the bytes given, reached through a plain link.
  const hostBehind = (hex) => {
    const real = Buffer.concat([Buffer.from(`${base}/`), Buffer.from(hex, "hex")]);
    fs.mkdirSync(real, {recursive: true});
    fs.copyFileSync(host, Buffer.concat([real, Buffer.from("/echo-host")]));
    fs.chmodSync(Buffer.concat([real, Buffer.from("/echo-host")]), 0o755);
    const link = path.join(base, `link-${hex}`);
    fs.symlinkSync(real, link);
    return path.join(link, "echo-host");
  };
  const other = isRoot && spawnSync("useradd", ["--system", "--no-create-home", "echo-host-test"]).status !== null &&
                Number(spawnSync("id", ["-u", "echo-host-test"], {encoding: "utf8"}).stdout) || null;
  after(() => other && spawnSync("userdel", ["echo-host-test"]));
  const chromium = ["--browser", "chromium", "--host", host, "--extension-id", ID];
  const cases = [
    {name: "a second \"path\" smuggled in an extension ID",
     args: ["--browser", "chromium", "--host", host, "--extension-id", `${ID}\n"],"path":"/tmp/evil","x":["`],
     message: /is not a Chromium extension ID/},
    {name: "a second line in the name, climbing out of the folder",
     args: [...chromium, "--name", "echo_host\n../../../pwned"], message: /is not a valid host name/},
    {name: "a host whose real folder name holds a newline (0a)",
     args: ["--browser", "chromium", "--host", hostBehind("610a62"), "--extension-id", ID],
     message: /cannot go in a manifest: it has a control character/},
    {name: "a host whose real folder name is not UTF-8 (ff)",
     args: ["--browser", "chromium", "--host", hostBehind("61ff62"), "--extension-id", ID],
     message: /cannot go in a manifest: it is not valid UTF-8/},
    {name: "a link planted as the manifest", args: chromium, message: /echo_host\.json is a link: not replaced/,
     setup: (home) => links(victim, path.join(home, ".config/chromium/NativeMessagingHosts/echo_host.json"))},
    {name: "a folder of another user's, as root", args: chromium, skip: !other && "needs root and useradd",
     message: /belongs to user \d+: as root, nothing is written into another user's folder/,
     setup: (home) => {
       fs.mkdirSync(path.join(home, ".config"), {recursive: true});
       fs.chownSync(path.join(home, ".config"), other, other);
     }},
    {name: "a link of another user's on the way, as root", args: chromium, skip: !other && "needs root and useradd",
     message: /is a link that someone else could have made: not followed/,
     setup: (home) => {
       const config = path.join(home, ".config");
       fs.mkdirSync(config, {recursive: true});
       fs.chmodSync(config, 0o1777);
       links(base, path.join(config, "chromium"));
       fs.lchownSync(path.join(config, "chromium"), other, other);
     }},
  ];
  for (const c of cases) {
    if (c.skip) continue;
    fs.writeFileSync(victim, "victim\n");
    const home = path.join(base, `home-${cases.indexOf(c)}`);
    fs.mkdirSync(home);
    c.setup?.(home);
    const before = filesUnder(home);
    const r = run(c.args, {home});
    assert.equal(r.status, 2, `${c.name}\n${r.stdout}${r.stderr}`);
    assert.match(r.stderr, c.message, c.name);
    assert.match(r.stderr, /^install-host: [^\n]*\n$/, `${c.name}: one line`);
    assert.equal(r.stdout, "", c.name);
    assert.deepEqual(filesUnder(home), before, c.name);
    assert.equal(fs.readFileSync(victim, "utf8"), "victim\n", c.name);
    assert.ok(!fs.existsSync(path.join(folder, "pwned.json")), c.name);
  }
});

test("uninstalling for one browser leaves the others' manifests, and the copy that one still uses",
     () => {
  const root = path.join(folder, "uninstall-one");
  const installed = run(["--system", "--root", root, "--copy-host", "--browser", "chromium",
                         "--browser", "firefox", ...all]);
  assert.equal(installed.status, 0, installed.stderr);
  const firefox = "usr/lib/mozilla/native-messaging-hosts/echo_host.json";
  const copy = "usr/local/lib/echo-host/echo-host";
  const mark = "usr/local/lib/echo-host/.echo-host.install-host";
  const r = run(["--uninstall", "--system", "--root", root, "--browser", "chromium"]);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(filesUnder(root), [firefox, copy, mark].sort());
  const last = run(["--uninstall", "--system", "--root", root, "--browser", "firefox"]);
  assert.equal(last.status, 0, last.stderr);
  assert.deepEqual(filesUnder(root), []);
});

test("install-host replaces and removes only what it wrote, and leaves another browser's shared file",
     () => {
  const chromium = ["--browser", "chromium", ...all];
  const userManifest = ".config/chromium/NativeMessagingHosts/echo_host.json";
  const foreign = '{"name": "echo_host", "description": "another product", "path": "/opt/x/host"}\n';
  const nmClient = path.join(REPO, "build/release/nm-client");
  const cases = [
    {name: "another product's manifest of the same name", args: chromium,
     setup: (home) => write(path.join(home, userManifest), foreign),
     refused: /echo_host\.json is not install-host's: not replaced; remove it first if nothing uses it/},
    {name: "a file of the copy's name that install-host did not copy (a package's, /usr/bin/bash)",
     args: ["--system", "--copy-host", "/usr/bin", ...chromium], root: true,
     setup: (home, root) => write(path.join(root, "usr/bin/echo-host"), "#!/bin/sh\n# the package's\n"),
     refused: /usr\/bin\/echo-host is not install-host's \(install-host did not copy it there\): not replaced; copy the host to another folder/},
    {name: "a tapped manifest, which an untap would bring back", args: chromium,
     setup: (home) => {
       assert.equal(run(chromium, {home}).status, 0);
       const tap = spawnSync(nmClient, ["--tap", "echo_host", "--browser", "chromium", "--scope", "user"],
                             {env: {...process.env, HOME: home}, encoding: "utf8"});
       assert.equal(tap.status, 0, tap.stderr);
     },
     refused: /is tapped by nm-client's recorder: not replaced; run nm-client --untap echo_host/,
     left: /leaving .*echo_host\.json: it is tapped by nm-client's recorder: --untap it first/},
  ];
  for (const c of cases) {
    const home = path.join(folder, `own-${cases.indexOf(c)}`);
    const root = path.join(home, "root");
    fs.mkdirSync(root, {recursive: true});
    c.setup(home, root);
    const under = c.root ? root : home;
    const before = Object.fromEntries(filesUnder(under).map((f) => [f, fs.readFileSync(path.join(under, f))]));
    const r = run(c.root ? [...c.args, "--root", root] : c.args, {home});
    assert.equal(r.status, 2, `${c.name}\n${r.stdout}${r.stderr}`);
    assert.match(r.stderr, c.refused, c.name);
    for (const [f, bytes] of Object.entries(before)) {
      assert.deepEqual(fs.readFileSync(path.join(under, f)), bytes, `${c.name}: ${f} changed`);
    }
    if (!c.left) continue;
    const u = run(["--uninstall", "--browser", "chromium"], {home});
    assert.match(u.stderr, c.left, c.name);
    assert.deepEqual(filesUnder(under), Object.keys(before).sort(), `${c.name}: removed`);
  }

  // Opera reads Chrome's system folder: uninstalling for Opera leaves Chrome's manifest.
  const root = path.join(folder, "shared-folder");
  assert.equal(run(["--system", "--root", root, "--browser", "chrome", ...all]).status, 0);
  const opera = run(["--uninstall", "--system", "--root", root, "--browser", "opera"]);
  assert.equal(opera.status, 1, "a named browser's file was left");
  assert.match(opera.stderr, /leaving .*etc\/opt\/chrome\/native-messaging-hosts\/echo_host\.json: chrome reads it too; add --browser chrome to remove it/);
  assert.deepEqual(filesUnder(root), ["etc/opt/chrome/native-messaging-hosts/echo_host.json"]);

  // A copy whose mark is gone is not known to be install-host's: it stays.
  const copied = path.join(folder, "unmarked-copy");
  assert.equal(run(["--system", "--root", copied, "--copy-host", "--browser", "chromium", ...all]).status, 0);
  fs.rmSync(path.join(copied, "usr/local/lib/echo-host/.echo-host.install-host"));
  const gone = run(["--uninstall", "--system", "--root", copied, "--browser", "chromium"]);
  assert.match(gone.stderr, /leaving .*usr\/local\/lib\/echo-host\/echo-host: install-host did not copy it there/);
  assert.deepEqual(filesUnder(copied), ["usr/local/lib/echo-host/echo-host"]);
});

function write(file, text) {
  fs.mkdirSync(path.dirname(file), {recursive: true});
  fs.writeFileSync(file, text);
}

test("a copy two host names share stays until the last is uninstalled, and one changed since is left alone",
     () => {
  const root = path.join(folder, "shared-copy");
  const copy = path.join(root, "usr/local/lib/echo-host/echo-host");
  const mark = path.join(root, "usr/local/lib/echo-host/.echo-host.install-host");
  const system = ["--system", "--root", root, "--browser", "chromium"];
  for (const name of ["a_host", "b_host"]) {
    assert.equal(run([...system, "--name", name, "--copy-host", ...all]).status, 0);
  }
  assert.match(fs.readFileSync(mark, "utf8"), /^for a_host\nfor b_host\n/m);
  const first = run(["--uninstall", ...system, "--name", "a_host"]);
  assert.match(first.stderr, /leaving .*echo-host: the host b_host still uses it/);
  assert.ok(fs.existsSync(copy));
  assert.doesNotMatch(fs.readFileSync(mark, "utf8"), /a_host/);
  const last = run(["--uninstall", ...system, "--name", "b_host"]);
  assert.equal(last.status, 0, last.stderr);
  assert.deepEqual(filesUnder(root), []);

  // A package (or a person) put other bytes there since: neither replaced nor removed.
  assert.equal(run([...system, "--copy-host", ...all]).status, 0);
  fs.writeFileSync(copy, "#!/bin/sh\n# a package's own\n");
  const again = run([...system, "--copy-host", ...all]);
  assert.equal(again.status, 2);
  assert.match(again.stderr, /echo-host is not install-host's \(it has changed since install-host copied it there\)/);
  const gone = run(["--uninstall", ...system]);
  assert.match(gone.stderr, /leaving .*echo-host: it has changed since install-host copied it there/);
  assert.equal(fs.readFileSync(copy, "utf8"), "#!/bin/sh\n# a package's own\n");
});

test("a copy is not swapped under another host of the same file name, nor written over a file in the mark's place",
     () => {
  const root = path.join(folder, "copy-clash");
  const system = ["--system", "--root", root, "--browser", "chromium", "--copy-host", "--extension-id", ID];
  const other = path.join(folder, "other-bin", "echo-host");
  fs.mkdirSync(path.dirname(other), {recursive: true});
  fs.writeFileSync(other, "#!/bin/sh\n# another host of the same file name\n", {mode: 0o755});
  assert.equal(run([...system, "--name", "alpha", "--host", host]).status, 0);
  const beta = run([...system, "--name", "beta", "--host", other]);
  assert.equal(beta.status, 2);
  assert.match(beta.stderr, /echo-host is the copy of another host \(alpha\) with other bytes: not replaced/);
  assert.equal(fs.readFileSync(path.join(root, "usr/local/lib/echo-host/echo-host"), "utf8"),
               fs.readFileSync(host, "utf8"));
  // A host whose file name is another copy's mark.
  const marked = path.join(folder, "mark-bin", ".echo-host.install-host");
  fs.mkdirSync(path.dirname(marked), {recursive: true});
  fs.writeFileSync(marked, "#!/bin/sh\n", {mode: 0o755});
  const clash = run([...system, "--name", "gamma", "--host", marked]);
  assert.equal(clash.status, 2, clash.stdout + clash.stderr);
});
