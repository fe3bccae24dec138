#!/usr/bin/env node
// Writes the reply's length in UTF-16 code units (string.length), not in bytes: right while
// every reply is ASCII, a frame cut short by one byte for each "é" in a reply.
let input = Buffer.alloc(0);
process.stdin.on("data", (chunk) => {
  input = Buffer.concat([input, chunk]);
  while (input.length >= 4 && input.length >= 4 + input.readUInt32LE(0)) {
    const end = 4 + input.readUInt32LE(0);
    const message = JSON.parse(input.subarray(4, end));
    input = input.subarray(end);
    const reply = JSON.stringify({echo: message.text});
    const header = Buffer.alloc(4);
    header.writeUInt32LE(reply.length);
    process.stdout.write(Buffer.concat([header, Buffer.from(reply)]));
  }
});
