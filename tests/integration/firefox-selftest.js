// Added to the sample extension's background for the Firefox test: runs the cases once the
// browser has started and posts the results to the test's loopback server.
(async () => {
  const config = await (await fetch(browser.runtime.getURL("selftest.json"))).json();
  let results;
  try {
    results = await (await import(browser.runtime.getURL("cases.js"))).runCases();
  } catch (error) {
    results = {failure: String(error?.message ?? error)};
  }
  await fetch(`http://127.0.0.1:${config.port}/results`, {
    method: "POST",
    headers: {"Content-Type": "text/plain"},
    body: JSON.stringify(results),
  });
})();
