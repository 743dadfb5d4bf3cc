"""The interface's guards, spoken to directly: the token, the Host and Origin checks, refused
parameters and bodies."""

import json

import pytest


def test_the_token_opens_the_page_and_sets_the_cookie(desk):
    status, headers, body = desk.request("GET", f"/?token={desk.token}", token=False)
    assert status == 200 and b"<html" in body
    cookie = headers["Set-Cookie"].split(";")[0]
    assert cookie == f"ostdesk_token={desk.token}"
    # The cookie alone is enough from then on.
    status, _, body = desk.request("GET", "/api/state", token=False, headers={"Cookie": cookie})
    assert status == 200 and "adapters" in json.loads(body)
    status, _, _ = desk.request("GET", "/page/app.js", token=False, headers={"Cookie": cookie})
    assert status == 200


@pytest.mark.parametrize("method, path, headers", [
    ("GET", "/", {}),
    ("GET", "/?token=0123456789abcdef0123456789abcdef", {}),
    ("GET", "/api/state", {}),
    ("GET", "/page/app.js", {}),
    ("GET", "/api/events", {}),
    ("POST", "/api/jobs/probe", {}),
    ("POST", "/api/quit", {}),
    ("GET", "/api/state", {"Cookie": "ostdesk_token=wrong"}),
    ("GET", "/api/state", {"X-Ostdesk-Token": "wrong"}),
])
def test_without_the_right_token_nothing_answers(desk, method, path, headers):
    status, _, body = desk.request(method, path, token=False, headers=headers)
    assert status == 403
    assert "error" in json.loads(body)
    assert desk.process.poll() is None
    assert desk.api("GET", "/api/state")["jobs"] == []


@pytest.mark.parametrize("host", ["evil.example:{port}", "127.0.0.1:1", "127.0.0.2:{port}", "", "localhost"])
def test_a_foreign_host_header_is_refused(desk, host):
    status, _, _ = desk.request("GET", "/api/state", host=host.format(port=desk.port))
    assert status == 403


def test_localhost_is_this_server_too(desk):
    status, _, _ = desk.request("GET", "/api/state", host=f"localhost:{desk.port}")
    assert status == 200


@pytest.mark.parametrize("origin", ["http://evil.example", "http://127.0.0.1:{other}", "null",
                                    "https://127.0.0.1:{port}"])
def test_a_foreign_origin_is_refused_before_any_work(desk, origin):
    status, _, _ = desk.request("POST", "/api/jobs/probe",
                                headers={"Origin": origin.format(port=desk.port, other=desk.port + 1)})
    assert status == 403
    assert desk.api("GET", "/api/state")["jobs"] == []
    status, _, _ = desk.request("GET", "/api/state", headers={"Origin": f"http://127.0.0.1:{desk.port}"})
    assert status == 200


@pytest.mark.parametrize("kind, query", [
    ("memory-read", "?mode=0&address=0x80000000"),               # no length
    ("memory-read", "?mode=0&address=0x80000000&length=2097153"),  # more than 2 MiB
    ("memory-read", "?mode=0&address=zz&length=16"),
    ("memory-read", "?mode=0&address=0x100000000&length=16"),
    ("memory-read", "?mode=0&address=-1&length=16"),
    ("memory-read", "?mode=0&address=0x80000000&length="),
    ("card-read", "?slot=2"),
    ("card-read", ""),
    ("card-directory", "?slot=one"),
    ("vram-read", "?x=0&y=0&w=0&h=1"),
    ("vram-read", "?x=1000&y=0&w=25&h=1"),
    ("vram-read", "?x=0&y=512&w=1&h=1"),
])
def test_malformed_job_parameters_get_400(desk, kind, query):
    status, _, body = desk.request("POST", f"/api/jobs/{kind}{query}")
    assert status == 400, body
    assert json.loads(body)["error"]
    assert desk.api("GET", "/api/state")["jobs"] == []


@pytest.mark.parametrize("kind, query, body", [
    ("vram-write", "?x=0&y=0&w=2&h=2", b"\0" * 6),    # 4 pixels want 8 bytes
    ("card-write", "?slot=0", b"\0" * 1000),         # no card image
])
def test_a_write_whose_body_does_not_fit_gets_400(desk, kind, query, body):
    status, _, answer = desk.request("POST", f"/api/jobs/{kind}{query}", body)
    assert status == 400, answer
    assert json.loads(answer)["error"]


@pytest.mark.parametrize("path", ["/api/card/describe", "/api/jobs/memory-write?mode=0&address=0x80000000"])
def test_an_oversized_body_is_refused(desk, path):
    size = 4 * 1024 * 1024 + 1
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{desk.port}\r\nX-Ostdesk-Token: {desk.token}\r\n"
            f"Content-Type: application/octet-stream\r\nContent-Length: {size}\r\n\r\n").encode()
    status = desk.raw_request(head, b"\0" * size)
    assert status.split(" ")[1] in ("400", "413"), status
    assert desk.process.poll() is None
    assert desk.api("GET", "/api/state")["jobs"] == []


def test_malformed_settings_and_unknown_jobs_are_refused(desk):
    for body in (b"{", b'{"link": 9, "port": 888}', b'{"link": 3, "port": 65536}', b'{"link": "x"}'):
        status, _, answer = desk.request("PUT", "/api/settings", body)
        assert status == 400, (body, answer)
    state = desk.api("GET", "/api/state")
    assert (state["link"], state["port"]) == (3, 0x378)
    assert desk.request("GET", "/api/jobs/999")[0] == 404
    assert desk.request("POST", "/api/jobs/999/cancel")[0] == 404
