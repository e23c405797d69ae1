// A browser's stand-in: follows an authorisation address through the
// provider's login and consent pages (submitting each page's form, with the
// login name and password filled in) until the provider redirects to the
// client, and prints that redirect address.
//
//   node authorize.js URL CA_FILE LOGIN PASSWORD
import fs from 'node:fs';
import https from 'node:https';

const [start, caFile, login, password] = process.argv.slice(2);
const ca = fs.readFileSync(caFile);
const cookies = new Map();

function request(method, url, body) {
  return new Promise((resolve, reject) => {
    const headers = {Cookie: [...cookies].map(([k, v]) => `${k}=${v}`).join('; ')};
    if (body !== undefined) {
      headers['Content-Type'] = 'application/x-www-form-urlencoded';
      headers['Content-Length'] = Buffer.byteLength(body);
    }
    const req = https.request(url, {method, ca, headers}, (res) => {
      for (const c of res.headers['set-cookie'] || []) {
        const [pair] = c.split(';');
        const eq = pair.indexOf('=');
        cookies.set(pair.slice(0, eq).trim(), pair.slice(eq + 1));
      }
      let data = '';
      res.on('data', (d) => data += d);
      res.on('end', () => resolve({status: res.statusCode, location: res.headers.location, body: data}));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

const unescape = (s) => s.replace(/&amp;/g, '&').replace(/&quot;/g, '"').replace(/&#(\d+);/g, (_, n) => String.fromCharCode(n));

let method = 'GET', url = start, body;
for (let step = 0; step < 20; ++step) {
  const r = await request(method, url, body);
  if (r.status >= 300 && r.status < 400) {
    const next = new URL(r.location, url);
    if (next.protocol === 'http:') {
      console.log(next.toString());
      process.exit(0);
    }
    method = 'GET', url = next.toString(), body = undefined;
    continue;
  }
  const form = /<form[^>]*action="([^"]*)"[^>]*>([\s\S]*?)<\/form>/.exec(r.body);
  if (!form) {
    console.error(`no form at ${url} (${r.status}): ${r.body.slice(0, 500)}`);
    process.exit(1);
  }
  const fields = new URLSearchParams();
  for (const m of form[2].matchAll(/<input([^>]*)>/g)) {
    const name = /name="([^"]*)"/.exec(m[1]);
    if (!name) continue;
    const value = /value="([^"]*)"/.exec(m[1]);
    fields.set(name[1], name[1] === 'login' ? login : name[1] === 'password' ? password : value ? unescape(value[1]) : '');
  }
  method = 'POST', url = new URL(unescape(form[1]), url).toString(), body = fields.toString();
}
console.error('too many steps');
process.exit(1);
