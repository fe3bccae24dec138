#!/usr/bin/env node
// Runs the prebuilt nm-client that this platform's package holds, with this process's arguments
// and standard streams, and ends as it ended: its exit status, or the signal that ended it.
'use strict';
const { spawn } = require('child_process');
const os = require('os');
const path = require('path');

// The package that holds the binary for each platform, as process.platform and .arch name it.
const packages = {
  'linux x64': '@echo-host/nm-client-linux-x64',
  'win32 ia32': '@echo-host/nm-client-win32-ia32',
  'win32 x64': '@echo-host/nm-client-win32-ia32', // the 32-bit build runs there as well
};

// The package that holds the binary for PLATFORM and ARCH, or undefined.
function packageFor(platform, arch) {
  return packages[`${platform} ${arch}`];
}

// The path of the binary for PLATFORM and ARCH, or an Error that says why there is none.
function binaryFor(platform, arch, resolve = require.resolve) {
  const name = packageFor(platform, arch);
  const all = Object.entries(packages).map(([p, n]) => `${n} for ${p}`).join(', ');
  if (!name) return new Error(`no prebuilt nm-client for ${platform} ${arch}, only ${all}`);
  try {
    const folder = path.dirname(resolve(`${name}/package.json`));
    return path.join(folder, 'bin', platform === 'win32' ? 'nm-client.exe' : 'nm-client');
  } catch {
    return new Error(`${name}, which holds nm-client for ${platform} ${arch}, is not installed ` +
      '(npm leaves it out under --omit=optional or --no-optional, or where this system does ' +
      'not match it): install nm-client again with its optional dependencies');
  }
}

function fail(message) {
  console.error(`nm-client: ${message}`);
  process.exit(1);
}

function run() {
  const binary = binaryFor(process.platform, process.arch);
  if (binary instanceof Error) fail(binary.message);
  const child = spawn(binary, process.argv.slice(2), { stdio: 'inherit' });
  // A signal sent to this process alone (a terminal's reaches both) goes on to the binary. On
  // Windows kill() would end it at once; Ctrl-C reaches it as it reaches this process.
  const passOn = process.platform === 'win32' ? () => {} : (signal) => child.kill(signal);
  const signals = ['SIGINT', 'SIGTERM', 'SIGHUP'];
  signals.forEach((signal) => process.on(signal, passOn));
  child.on('error', (error) => fail(`cannot run ${binary}: ${error.message}`));
  child.on('exit', (status, signal) => {
    if (signal === null) process.exit(status);
    signals.forEach((s) => process.removeListener(s, passOn));
    process.kill(process.pid, signal);
    process.exit(128 + os.constants.signals[signal]); // a signal that Node ignores (SIGPIPE)
  });
}

if (require.main === module) run();
module.exports = { packageFor, binaryFor };
