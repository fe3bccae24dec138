// The toolbar button opens the sample page in a tab.
const api = globalThis.browser ?? globalThis.chrome;

api.action.onClicked.addListener(() => {
  api.tabs.create({url: api.runtime.getURL("page.html")});
});
