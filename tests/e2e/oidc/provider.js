// A real OpenID Connect provider (the oidc-provider package) for the
// end-to-end test of `auth oauth`, on a loopback HTTPS port with the Hydra
// endpoint paths the tool uses. One client is registered for the tool:
// client_secret_post, PKCE required, redirect http://127.0.0.1/. Logins go
// through the package's development interactions (any login name, which
// becomes the subject).
//
//   node provider.js CERT_FILE KEY_FILE READY_FILE
// with QM_OIDC_CLIENT_ID and QM_OIDC_CLIENT_SECRET set; READY_FILE receives
// {"port": N, "issuer": "..."} once listening.
import fs from 'node:fs';
import https from 'node:https';
import Provider from 'oidc-provider';

const [certFile, keyFile, readyFile] = process.argv.slice(2);
let handler = (req, res) => {
  res.writeHead(503);
  res.end();
};
const server = https.createServer(
    {cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile)}, (req, res) => handler(req, res));

server.listen(0, '127.0.0.1', () => {
  const port = server.address().port;
  const issuer = `https://localhost:${port}/`;
  const provider = new Provider(issuer, {
    clients: [{
      client_id: process.env.QM_OIDC_CLIENT_ID,
      client_secret: process.env.QM_OIDC_CLIENT_SECRET,
      token_endpoint_auth_method: 'client_secret_post',
      redirect_uris: ['http://127.0.0.1/'],
      grant_types: ['authorization_code'],
      response_types: ['code'],
      application_type: 'native',
    }],
    pkce: {required: () => true},
    routes: {authorization: '/oauth2/auth', token: '/oauth2/token', userinfo: '/userinfo'},
    scopes: ['openid', 'offline_access', 'username'],
    claims: {
      openid: ['sub'],
      email: ['email', 'email_verified'],
      profile: ['preferred_username', 'name'],
    },
    features: {devInteractions: {enabled: true}},
    cookies: {keys: ['quillmere-e2e-only']},
    async findAccount(ctx, id) {
      return {
        accountId: id,
        async claims() {
          return {sub: id, email: `user-${id.slice(0, 8)}@example.test`, email_verified: true,
                  preferred_username: `user-${id.slice(0, 8)}`, name: 'E2E User'};
        },
      };
    },
  });
  handler = provider.callback();
  fs.writeFileSync(readyFile + '.tmp', JSON.stringify({port, issuer}));
  fs.renameSync(readyFile + '.tmp', readyFile);
});

const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) process.exit(0);
}, 500);
process.on('SIGTERM', () => process.exit(0));
