// The sample page's explanations of the browsers' refusals (examples/extension/refusals.js):
// every message the browsers give, with the commands the page shows for it.
import assert from "node:assert/strict";
import {test} from "node:test";

import {explainRefusal} from "../../examples/extension/refusals.js";
import {CHROMIUM_EXTENSION_ID as CHROMIUM, FIREFOX_EXTENSION_ID as FIREFOX} from "./support.mjs";

const installChromium = `scripts/install-host --browser chromium --extension-id ${CHROMIUM}`;
const checkChromium = `scripts/install-host --check --browser chromium --extension-id ${CHROMIUM}`;
const installFirefox = `scripts/install-host --browser firefox --firefox-id ${FIREFOX}`;
const checkFirefox = `scripts/install-host --check --browser firefox --firefox-id ${FIREFOX}`;

// The browser's message, the extension's ID, a word of what it means, the commands.
const CASES = [
  ["Specified native messaging host not found.", CHROMIUM, /no usable manifest/,
   [installChromium, checkChromium]],
  ["Access to the specified native messaging host is forbidden.", CHROMIUM, /does not list this extension/,
   [installChromium, checkChromium]],
  ["Failed to start native messaging host.", CHROMIUM, /could not be started/,
   [installChromium, checkChromium]],
  ["Native host has exited.", CHROMIUM, /host ended/, [checkChromium]],
  ["Error when communicating with the native messaging host.", CHROMIUM, /not a frame/, [checkChromium]],
  ["No such native application echo_host", FIREFOX, /no usable manifest/, [installFirefox, checkFirefox]],
  // Firefox names the host; the commands name it too.
  ["No such native application other_host", FIREFOX, /no usable manifest/,
   [`scripts/install-host --browser firefox --name other_host --firefox-id ${FIREFOX}`,
    `scripts/install-host --check --browser firefox --name other_host --firefox-id ${FIREFOX}`]],
  ["An unexpected error occurred", FIREFOX, /could not be started/, [installFirefox, checkFirefox]],
  ["Native application tried to send a message of 1702127986 bytes, which exceeds the limit of 1048576 bytes.",
   FIREFOX, /not a frame/, [checkFirefox]],
  // A message the module does not know: the check alone, for the browser the ID belongs to.
  ["Something else went wrong.", CHROMIUM, null, [checkChromium]],
  ["Something else went wrong.", FIREFOX, null, [checkFirefox]],
];

test("each browser message is explained, with the commands that mend it for the extension's ID", () => {
  for (const [message, id, means, commands] of CASES) {
    const explained = explainRefusal(message, id);
    if (means) assert.match(explained.means ?? "", means, message);
    else assert.equal(explained.means, null, message);
    assert.deepEqual(explained.commands, commands, message);
  }
});
