// Evaluated in a test page: one call, then a report of how it ended.
(async () => {
  const outcome = {};
  try {
    outcome.value = await window.__ORV_SHELL__.invoke('ping', {n: 1, text: 'olá'});
  } catch (e) {
    outcome.error = e.message;
    outcome.isError = e instanceof Error;
  }
  await window.__ORV_SHELL__.invoke('report', outcome);
})();
