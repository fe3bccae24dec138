#!/usr/bin/env node
// Answers one message and exits, as hosts written for sendNativeMessage do: right for that, but
// a port to it ends after the first reply.
let input = Buffer.alloc(0);
process.stdin.on("data", (chunk) => {
  input = Buffer.concat([input, chunk]);
  if (input.length < 4 || input.length < 4 + input.readUInt32LE(0)) return;
  const message = JSON.parse(input.subarray(4, 4 + input.readUInt32LE(0)));
  const reply = Buffer.from(JSON.stringify({echo: message.text}));
  const header = Buffer.alloc(4);
  header.writeUInt32LE(reply.length);
  process.stdout.write(Buffer.concat([header, reply]), () => process.exit(0));
});
