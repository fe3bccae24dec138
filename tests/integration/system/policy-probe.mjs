// Run inside a mount namespace whose /etc/chromium holds the policies under test: what Chromium
// answers the sample extension's sendNativeMessage, as {"reply": ...} or {"error": "..."}, on
// standard output.
import {CHROMIUM_EXTENSION_ID, launchChromium} from "../support.mjs";

const [profile, extension] = process.argv.slice(2);
const context = await launchChromium(profile, extension);
try {
  const page = await context.newPage();
  await page.goto(`chrome-extension://${CHROMIUM_EXTENSION_ID}/page.html`);
  const result = await page.evaluate(() => new Promise((resolve) => {
    chrome.runtime.sendNativeMessage("echo_host", {text: "policy"}, (reply) => {
      resolve(chrome.runtime.lastError ? {error: chrome.runtime.lastError.message} : {reply});
    });
  }));
  process.stdout.write(JSON.stringify(result));
} finally {
  await context.close();
}
