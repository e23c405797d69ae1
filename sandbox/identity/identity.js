// The sandbox's identity services on one HTTPS port: the Kratos public API
// the tool uses (native password login, whoami) and an OAuth2 / OpenID
// Connect provider in the manner of Hydra (discovery, authorisation with a
// PKCE S256 challenge, token exchange with client_secret_post, user info).
//
// Started by quillmere-sandbox:
//   node identity.js STATE_DIR CERT_FILE KEY_FILE
// with the OAuth2 client in QM_OAUTH_CLIENT_ID / QM_OAUTH_CLIENT_SECRET /
// QM_OAUTH_REDIRECT. It writes STATE_DIR/identity.json ({"port": N}) once
// listening, and exits when its parent goes away.
//
// The authorisation endpoint needs no browser: the extra query parameters
// login and password (or the form it shows, POSTed back) log a seeded user
// in and redirect to the client's address with code and state.
//
// Faults: faults.json in the state folder may hold
//   {"http": [{"path": "/sessions/whoami", "status": 500, "body": "...",
//              "content_type": "text/plain", "delay_ms": 100}]}
// to answer a path with anything at all, after a delay if asked.
'use strict';
const https = require('https');
const fs = require('fs');
const crypto = require('crypto');
const path = require('path');

const [stateDir, certFile, keyFile] = process.argv.slice(2);
const client = {
  id: process.env.QM_OAUTH_CLIENT_ID,
  secret: process.env.QM_OAUTH_CLIENT_SECRET,
  redirect: process.env.QM_OAUTH_REDIRECT,
};
const recordFile = path.join(stateDir, 'requests.jsonl');
const faultFile = path.join(stateDir, 'faults.json');
const DAY = 24 * 3600 * 1000;

// Seeded identities; every password is "correct-horse".
//   session: how sessions of this user come back from whoami.
const users = [
  {id: '7d8e4c2a-1b3f-4a5e-9c6d-0e1f2a3b4c5d', email: 'ada@example.test', username: 'ada', fullname: 'Ada Lovelace'},
  {id: '2a4f6c8e-0b1d-4f3a-8c5e-7a9b1c3d5e6f', email: 'bob@example.test', username: 'bob'},
  {id: '5b7d9f1a-3c5e-4a7b-9d1f-3e5a7c9b1d3f', email: 'inactive@example.test', username: 'ina', session: 'inactive'},
  {id: '8c0e2a4b-6d8f-4b1c-8e3a-5b7d9f1a3c5e', email: 'expired@example.test', username: 'exp', session: 'expired'},
  {id: '1e3a5c7b-9d1f-4c3e-a5b7-9d1f3b5d7f9a', email: 'noexpiry@example.test', username: 'nox', session: 'noexpiry'},
  {id: 'not-a-uuid', email: 'baduuid@example.test', username: 'bad'},
];
const PASSWORD = 'correct-horse';

const flows = new Map();     // flow id -> expiry ms
const sessions = new Map();  // session token -> session
const codes = new Map();     // code -> {user, challenge, redirect, scope}
const tokens = new Map();    // access token -> user

function record(req, body) {
  const redact = (o) => {
    if (!o || typeof o !== 'object') return o;
    const c = {...o};
    for (const k of ['password', 'client_secret', 'code_verifier']) if (k in c) c[k] = '<redacted>';
    return c;
  };
  const line = {
    env: 'identity',
    method: req.method + ' ' + req.url.split('?')[0],
    query: Object.fromEntries(new URL(req.url, 'https://x').searchParams),
    headers: {
      'x-session-token': req.headers['x-session-token'] !== undefined,
      cookie: req.headers['cookie'] !== undefined,
      authorization: (req.headers['authorization'] || '').split(' ')[0],
      'content-type': req.headers['content-type'] || '',
    },
    body: redact(body),
  };
  fs.appendFileSync(recordFile, JSON.stringify(line) + '\n');
}

function fault(pathname) {
  try {
    const doc = JSON.parse(fs.readFileSync(faultFile, 'utf8'));
    return (doc.http || []).find((f) => f.path === pathname);
  } catch (e) {
    return undefined;
  }
}

function send(res, status, body, headers = {}) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, {'Content-Type': typeof body === 'string' ? 'text/plain' : 'application/json', ...headers});
  res.end(text);
}

function kratosError(res, code, status, reason, message) {
  send(res, code, {error: {code, status, reason, message}});
}

function sessionFor(user) {
  const now = Date.now();
  const s = {
    id: crypto.randomUUID(),
    authenticated_at: new Date(now).toISOString(),
    issued_at: new Date(now).toISOString(),
    identity: {
      id: user.id,
      schema_id: 'default',
      state: 'active',
      traits: Object.fromEntries(
          Object.entries({email: user.email, username: user.username, fullname: user.fullname})
              .filter(([, v]) => v !== undefined)),
    },
  };
  if (user.session !== 'noexpiry') {
    s.expires_at = new Date(user.session === 'expired' ? now - DAY : now + DAY).toISOString();
  }
  s.active = user.session !== 'inactive';
  return s;
}

function findUser(identifier) {
  return users.find((u) => u.email === identifier || u.username === identifier);
}

function loginFlow(res, origin) {
  const id = crypto.randomUUID();
  flows.set(id, Date.now() + 600000);
  send(res, 200, {
    id, type: 'api', expires_at: new Date(Date.now() + 600000).toISOString(),
    issued_at: new Date().toISOString(), request_url: origin + '/self-service/login/api',
    ui: {action: origin + '/self-service/login?flow=' + id, method: 'POST', nodes: [], messages: []},
  });
}

function submitLogin(res, url, body) {
  const id = url.searchParams.get('flow');
  if (!id || !flows.has(id)) {
    return kratosError(res, 404, 'Not Found', 'The requested login flow does not exist.', 'The requested resource could not be found');
  }
  let j;
  try {
    j = JSON.parse(body);
  } catch (e) {
    return kratosError(res, 400, 'Bad Request', 'Unable to decode JSON payload: ' + e.message, 'The request was malformed or contained invalid parameters');
  }
  if (j.method !== 'password') {
    return kratosError(res, 400, 'Bad Request', 'Could not find a strategy to log you in with.', 'The request was malformed or contained invalid parameters');
  }
  const user = findUser(j.identifier);
  if (!user || j.password !== PASSWORD) {
    return send(res, 400, {
      id, type: 'api',
      ui: {
        method: 'POST', nodes: [],
        messages: [{
          id: 4000006, type: 'error', context: {},
          text: 'The provided credentials are invalid, check for spelling mistakes in your password or username, email address, or phone number.',
        }],
      },
    });
  }
  flows.delete(id);
  const token = 'ory_st_' + crypto.randomBytes(24).toString('base64url');
  const session = sessionFor(user);
  sessions.set(token, session);
  send(res, 200, {session_token: token, session});
}

function whoami(req, res) {
  let token = req.headers['x-session-token'];
  if (token === undefined && req.headers.cookie) {
    const m = /(?:^|;\s*)ory_kratos_session=([^;]*)/.exec(req.headers.cookie);
    if (m) token = m[1];
  }
  const s = token !== undefined && sessions.get(token);
  if (!s) {
    return kratosError(res, 401, 'Unauthorized', 'No valid session credentials found in the request.', 'The request could not be authorized');
  }
  send(res, 200, s);
}

function discovery(res, origin) {
  send(res, 200, {
    issuer: origin + '/',
    authorization_endpoint: origin + '/oauth2/auth',
    token_endpoint: origin + '/oauth2/token',
    userinfo_endpoint: origin + '/userinfo',
    jwks_uri: origin + '/.well-known/jwks.json',
    response_types_supported: ['code'],
    subject_types_supported: ['public'],
    id_token_signing_alg_values_supported: ['RS256'],
    code_challenge_methods_supported: ['S256'],
    token_endpoint_auth_methods_supported: ['client_secret_post'],
    scopes_supported: ['openid', 'profile', 'username', 'email', 'offline_access'],
  });
}

function oauthError(res, status, error, description) {
  send(res, status, {error, error_description: description});
}

const escapeHtml = (s) => String(s).replace(/[&<>"']/g, (c) => '&#' + c.charCodeAt(0) + ';');

function authorize(res, params) {
  if (params.client_id !== client.id) return oauthError(res, 400, 'invalid_client', 'Unknown client.');
  if (params.redirect_uri !== client.redirect) {
    return oauthError(res, 400, 'invalid_request', 'The redirect_uri does not match the registered one.');
  }
  if (params.response_type !== 'code') return oauthError(res, 400, 'unsupported_response_type', 'Only code.');
  if (params.code_challenge_method !== 'S256' || !params.code_challenge) {
    return oauthError(res, 400, 'invalid_request', 'A PKCE S256 code_challenge is required.');
  }
  if (!(params.scope || '').split(' ').includes('openid')) {
    return oauthError(res, 400, 'invalid_scope', 'The openid scope is required.');
  }
  if (!params.state || params.state.length < 8) return oauthError(res, 400, 'invalid_state', 'State too short.');
  if (params.login === undefined) {
    const hidden = Object.entries(params)
        .map(([k, v]) => `<input type="hidden" name="${escapeHtml(k)}" value="${escapeHtml(v)}">`).join('');
    res.writeHead(200, {'Content-Type': 'text/html'});
    return res.end(`<!doctype html><title>Sandbox login</title><form method="post" action="/oauth2/auth">${hidden}` +
        `<input name="login" placeholder="e-mail"><input name="password" type="password"><button>Log in</button></form>`);
  }
  const user = findUser(params.login);
  const target = new URL(params.redirect_uri);
  if (!user || params.password !== PASSWORD) {
    target.searchParams.set('error', 'access_denied');
    target.searchParams.set('error_description', 'The resource owner denied the request');
  } else {
    const code = 'qm_ac_' + crypto.randomBytes(24).toString('base64url');
    codes.set(code, {user, challenge: params.code_challenge, redirect: params.redirect_uri, scope: params.scope});
    target.searchParams.set('code', code);
    target.searchParams.set('scope', params.scope);
  }
  target.searchParams.set('state', params.state);
  res.writeHead(302, {Location: target.toString()});
  res.end();
}

function token(res, form) {
  if (form.client_id !== client.id || form.client_secret !== client.secret) {
    return oauthError(res, 401, 'invalid_client', 'Client authentication failed (e.g., unknown client, no client authentication included, or unsupported authentication method).');
  }
  if (form.grant_type !== 'authorization_code') return oauthError(res, 400, 'unsupported_grant_type', 'Only authorization_code.');
  const c = codes.get(form.code);
  if (!c) {
    return oauthError(res, 400, 'invalid_grant', 'The provided authorization grant (e.g., authorization code, resource owner credentials) or refresh token is invalid, expired, revoked, does not match the redirection URI used in the authorization request, or was issued to another client.');
  }
  codes.delete(form.code);
  if (form.redirect_uri !== c.redirect) return oauthError(res, 400, 'invalid_grant', 'The redirect_uri does not match.');
  const challenge = crypto.createHash('sha256').update(form.code_verifier || '').digest('base64url');
  if (!form.code_verifier || challenge !== c.challenge) {
    return oauthError(res, 400, 'invalid_grant', 'The PKCE code challenge did not match the code verifier.');
  }
  const access = 'qm_at_' + crypto.randomBytes(24).toString('base64url');
  tokens.set(access, c.user);
  send(res, 200, {access_token: access, token_type: 'bearer', expires_in: 3599, scope: c.scope,
                  refresh_token: 'qm_rt_' + crypto.randomBytes(24).toString('base64url')});
}

function userinfo(req, res) {
  const m = /^Bearer (.+)$/i.exec(req.headers.authorization || '');
  const user = m && tokens.get(m[1]);
  if (!user) return oauthError(res, 401, 'request_unauthorized', 'The request could not be authorized. Check that you provided valid credentials in the right format.');
  send(res, 200, {sub: user.id, email: user.email, email_verified: true, preferred_username: user.username});
}

const server = https.createServer({cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile)}, (req, res) => {
  let body = '';
  req.setEncoding('utf8');
  req.on('data', (d) => {
    body += d;
  });
  req.on('end', () => {
    const origin = 'https://' + req.headers.host;
    const url = new URL(req.url, origin);
    const ctype = req.headers['content-type'] || '';
    const form = ctype.startsWith('application/x-www-form-urlencoded') ? Object.fromEntries(new URLSearchParams(body)) : null;
    let json = null;
    if (ctype.startsWith('application/json')) {
      try {
        json = JSON.parse(body);
      } catch (e) {
        json = body;
      }
    }
    record(req, form || json);
    const f = fault(url.pathname);
    if (f) {
      const answer = () => {
        res.writeHead(f.status || 200, {'Content-Type': f.content_type || 'application/json'});
        res.end(typeof f.body === 'string' ? f.body : JSON.stringify(f.body));
      };
      if (f.delay_ms) return setTimeout(answer, f.delay_ms);
      return answer();
    }
    const route = req.method + ' ' + url.pathname;
    try {
      switch (route) {
        case 'GET /self-service/login/api': return loginFlow(res, origin);
        case 'POST /self-service/login': return submitLogin(res, url, body);
        case 'GET /sessions/whoami': return whoami(req, res);
        case 'GET /.well-known/openid-configuration': return discovery(res, origin);
        case 'GET /oauth2/auth': return authorize(res, Object.fromEntries(url.searchParams));
        case 'POST /oauth2/auth': return authorize(res, form || {});
        case 'POST /oauth2/token': return token(res, form || {});
        case 'GET /userinfo': return userinfo(req, res);
        default: return kratosError(res, 404, 'Not Found', '', 'The requested resource could not be found');
      }
    } catch (e) {
      send(res, 500, {error: {code: 500, status: 'Internal Server Error', message: String(e)}});
    }
  });
});

server.listen(0, '127.0.0.1', () => {
  const tmp = path.join(stateDir, 'identity.json.tmp');
  fs.writeFileSync(tmp, JSON.stringify({port: server.address().port}));
  fs.renameSync(tmp, path.join(stateDir, 'identity.json'));
});

// Ends with the sandbox, however it ended.
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) process.exit(0);
}, 500).unref();
process.on('SIGTERM', () => process.exit(0));
