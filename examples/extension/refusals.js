// What each browser's refusal means, and the commands that mend it, with the extension's own ID
// filled in. The page shows this when a message to the host fails; tests import it too.

// One row per browser message, as the table "What the browsers say" in docs/browsers.md has
// them. A row that mends by installing names the install command first; every row ends with
// the check, which says what exactly is wrong.
const ROWS = [
  {
    browser: "chromium",
    message: /^Specified native messaging host not found\.$/,
    means: "no usable manifest for this host name in the folders this browser reads",
    causes: "the host was not installed for this browser (or for this profile), or its manifest is malformed",
    install: true,
  },
  {
    browser: "chromium",
    message: /^Access to the specified native messaging host is forbidden\.$/,
    means: "the manifest was read, but does not list this extension",
    causes: "the manifest's allowed_origins names another extension ID, or a policy blocks the host",
    install: true,
  },
  {
    browser: "chromium",
    message: /^Failed to start native messaging host\.$/,
    means: "the host program could not be started",
    causes: "the manifest's path does not exist or is not executable, or a folder above it cannot be entered",
    install: true,
  },
  {
    browser: "chromium",
    message: /^Native host has exited\.$/,
    means: "the host ended, or closed its standard output, while the port was open",
    causes: "the host crashed, or exited after its first message",
    install: false,
  },
  {
    browser: "chromium",
    message: /^Error when communicating with the native messaging host\.$/,
    means: "what came from the host was not a frame, or was a frame over 1 MiB",
    causes: "a banner or log line on the host's standard output, or a reply over 1 MiB",
    install: false,
  },
  {
    browser: "firefox",
    message: /^No such native application (\S+)$/,
    means: "no usable manifest for this host name, or the manifest does not list this add-on",
    causes: "the host was not installed for Firefox, the manifest is malformed, or its allowed_extensions lacks this add-on's ID",
    install: true,
  },
  {
    browser: "firefox",
    message: /^An unexpected error occurred$/,
    means: "the host could not be started, or it ended or wrote something that is not a frame",
    causes: "the manifest's path is wrong or not executable, the host crashed, or it wrote a log line on standard output",
    install: true,
  },
  {
    browser: "firefox",
    message: /^Native application tried to send a message of \d+ bytes, which exceeds the limit of 1048576 bytes\.$/,
    means: "what came from the host was not a frame, or was a frame over 1 MiB",
    causes: "a banner or log line on the host's standard output (read as a length), or a reply over 1 MiB",
    install: false,
  },
];

const DEFAULT_HOST = "echo_host";

// The browser an extension ID belongs to: Chromium's are 32 letters a-p.
function browserOf(extensionId) {
  return /^[a-p]{32}$/.test(extensionId) ? "chromium" : "firefox";
}

function commandsFor(browser, extensionId, host, install) {
  const idOption = browser === "chromium" ? `--extension-id ${extensionId}` : `--firefox-id ${extensionId}`;
  const nameOption = host === DEFAULT_HOST ? "" : ` --name ${host}`;
  const commands = [];
  if (install) commands.push(`scripts/install-host --browser ${browser}${nameOption} ${idOption}`);
  // From the checkout, as the install command is: nm-client is not on PATH there.
  commands.push(`scripts/install-host --check --browser ${browser}${nameOption} ${idOption}`);
  return commands;
}

// The explanation of error message (the browser's words) for the extension extensionId and host
// name host: {browser, means, causes, commands}. A message this module does not know gets only
// the check, for the browser the ID belongs to, and means null.
export function explainRefusal(message, extensionId, host = DEFAULT_HOST) {
  for (const row of ROWS) {
    const match = row.message.exec(message);
    if (!match) continue;
    const name = match[1] ?? host;
    return {
      browser: row.browser,
      means: row.means,
      causes: row.causes,
      commands: commandsFor(row.browser, extensionId, name, row.install),
    };
  }
  const browser = browserOf(extensionId);
  return {browser, means: null, causes: null, commands: commandsFor(browser, extensionId, host, false)};
}
