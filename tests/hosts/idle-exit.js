#!/usr/bin/env node
// Ends itself after 1 s without a message, to free its memory: an open port then ends too.
let idle = setTimeout(() => process.exit(0), 1000);
let input = Buffer.alloc(0);
process.stdin.on("data", (chunk) => {
  clearTimeout(idle);
  idle = setTimeout(() => process.exit(0), 1000);
  input = Buffer.concat([input, chunk]);
  while (input.length >= 4 && input.length >= 4 + input.readUInt32LE(0)) {
    const end = 4 + input.readUInt32LE(0);
    const message = JSON.parse(input.subarray(4, end));
    input = input.subarray(end);
    const reply = Buffer.from(JSON.stringify({echo: message.text}));
    const header = Buffer.alloc(4);
    header.writeUInt32LE(reply.length);
    process.stdout.write(Buffer.concat([header, reply]));
  }
});
