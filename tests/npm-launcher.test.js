// The npm launcher's choice of package for each platform, and what it says where it has none.
'use strict';
const assert = require('assert');
const path = require('path');
const test = require('node:test');
const { packageFor, binaryFor } = require('../package/npm/nm-client/bin/nm-client.js');

const linux = '@echo-host/nm-client-linux-x64';
const win32 = '@echo-host/nm-client-win32-ia32';

// process.platform, process.arch, the package that holds the binary (undefined: none).
const cases = [
  ['linux', 'x64', linux],
  ['win32', 'ia32', win32],
  ['win32', 'x64', win32], // 64-bit Windows runs the 32-bit build
  ['linux', 'ia32', undefined],
  ['linux', 'arm64', undefined],
  ['win32', 'arm64', undefined],
  ['darwin', 'x64', undefined],
  ['darwin', 'arm64', undefined],
  ['freebsd', 'x64', undefined],
];

for (const [platform, arch, expected] of cases) {
  test(`${platform} ${arch}: ${expected || 'none'}`, () => {
    assert.strictEqual(packageFor(platform, arch), expected);
  });
}

test('the binary is bin/ of the package that holds it, nm-client.exe on Windows', () => {
  const resolve = (request) => path.join('/n', request);
  assert.strictEqual(binaryFor('linux', 'x64', resolve), path.join('/n', linux, 'bin/nm-client'));
  assert.strictEqual(binaryFor('win32', 'x64', resolve), path.join('/n', win32, 'bin/nm-client.exe'));
});

test('no package for the platform: the platform and every package are named', () => {
  const error = binaryFor('darwin', 'arm64');
  assert.ok(error instanceof Error);
  assert.match(error.message, /^no prebuilt nm-client for darwin arm64, only /);
  assert.ok(error.message.includes(`${linux} for linux x64`), error.message);
  assert.ok(error.message.includes(`${win32} for win32 ia32`), error.message);
});

test("the platform's package not installed: it is named, with how to install it", () => {
  const missing = () => {
    throw Object.assign(new Error('Cannot find module'), { code: 'MODULE_NOT_FOUND' });
  };
  const error = binaryFor('win32', 'ia32', missing);
  assert.ok(error instanceof Error);
  assert.match(error.message, new RegExp(`^${win32}, which holds nm-client for win32 ia32, is not installed`));
  assert.match(error.message, /install nm-client again with its optional dependencies/);
});
