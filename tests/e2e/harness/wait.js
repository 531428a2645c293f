'use strict';
// Polling with a deadline: every wait in the harness ends in a clear failure, never a hang.

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Calls `probe` until it returns a truthy value (or a promise of one) and returns that value;
// an error thrown with `fatal` set ends the wait at once.
async function waitFor(probe, {timeout = 10000, interval = 50, what = 'condition', detail} = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) {
        return value;
      }
    } catch (error) {
      if (error.fatal) {
        throw error;
      }
      lastError = error;
    }
    if (Date.now() >= deadline) {
      const extra = [lastError && `last error: ${lastError.message}`, detail && detail()]
        .filter(Boolean).join('\n');
      const more = extra ? `\n${extra}` : '';
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${more}`);
    }
    await sleep(interval);
  }
}

// Settles with the promise's value, or rejects once `timeout` ms have passed.
function withTimeout(promise, timeout, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      const fail = () => reject(new Error(`timed out after ${timeout} ms: ${what}`));
      timer = setTimeout(fail, timeout);
    }),
  ]).finally(() => clearTimeout(timer));
}

module.exports = {sleep, waitFor, withTimeout};
