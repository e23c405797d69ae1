// The sandbox's object store: s3rver on a loopback port of its own, data in
// the given folder, the sandbox's buckets made at start. Writes {"port": N}
// to the ready file once it listens.
'use strict';
const fs = require('fs');
const path = require('path');
const S3rver = require('s3rver');

const [dir, readyFile, ...buckets] = process.argv.slice(2);
fs.mkdirSync(dir, { recursive: true });
const server = new S3rver({
  address: '127.0.0.1',
  port: 0,
  directory: dir,
  silent: true,
  configureBuckets: buckets.map((name) => ({ name })),
});
server.run().then((addr) => {
  const tmp = readyFile + '.tmp';
  fs.writeFileSync(tmp, JSON.stringify({ port: addr.port }));
  fs.renameSync(tmp, readyFile);
}, (err) => {
  console.error('object store:', err);
  process.exit(1);
});
for (const sig of ['SIGTERM', 'SIGINT']) {
  process.on(sig, () => server.close().then(() => process.exit(0), () => process.exit(0)));
}
