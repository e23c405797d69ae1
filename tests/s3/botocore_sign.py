#!/usr/bin/env python3
"""Signs requests with botocore's S3 Signature V4 signer (an implementation
this project did not write) and prints what it computed, for comparison with
ours. Input on stdin: a JSON list of requests; output: a JSON list of
{canonical_request, string_to_sign, signature}."""
import json
import sys
from urllib.parse import quote

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


def sign(r):
    path = quote(r["path"], safe="/~")
    query = "&".join(quote(k, safe="~") + "=" + quote(v, safe="~") for k, v in r["query"])
    url = "http://" + r["host"] + path + ("?" + query if query else "")
    headers = {k: v for k, v in r["headers"]}
    names = {k.lower() for k in headers}
    if "x-amz-date" not in names:
        headers["X-Amz-Date"] = r["amz_date"]
    if "x-amz-content-sha256" not in names:
        headers["X-Amz-Content-SHA256"] = r["payload_hash"]
    req = AWSRequest(method=r["method"], url=url, headers=headers, data=b"")
    req.context["timestamp"] = r["amz_date"]
    auth = S3SigV4Auth(Credentials(r["access_key"], r["secret_key"]), "s3", r["region"])
    # Sign only what the request carries, as our signer does.
    auth._should_sha256_sign_payload = lambda request: True
    cr = auth.canonical_request(req)
    sts = auth.string_to_sign(req, cr)
    return {"canonical_request": cr, "string_to_sign": sts, "signature": auth.signature(sts, req)}


print(json.dumps([sign(r) for r in json.load(sys.stdin)]))
