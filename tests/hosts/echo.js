#!/usr/bin/env node
// A correct host in Node: a frame may come in many chunks or share one with others, so chunks
// are kept until a whole frame is there (and joined only then: a large message comes in
// thousands). Node writes to a pipe at once on Linux and ends when standard input does.
let chunks = [];
let have = 0;
process.stdin.on("data", (chunk) => {
  chunks.push(chunk);
  have += chunk.length;
  for (;;) {
    if (have < 4) return;
    if (chunks[0].length < 4) chunks = [Buffer.concat(chunks)];
    const end = 4 + chunks[0].readUInt32LE(0);
    if (have < end) return;
    const input = Buffer.concat(chunks);
    const message = JSON.parse(input.subarray(4, end));
    chunks = [input.subarray(end)];
    have -= end;
    const reply = Buffer.from(JSON.stringify({echo: message?.text ?? null}));
    const header = Buffer.alloc(4);
    header.writeUInt32LE(reply.length);
    process.stdout.write(Buffer.concat([header, reply]));
  }
});
