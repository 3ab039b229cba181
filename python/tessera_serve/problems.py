"""Errors as RFC 9457 problem documents (`application/problem+json`).

Every failure a client can cause or meet has a kind; its `type` is `/problems/KIND`, a page of
this server that says what the kind means. A document carries the module's or the engine's
message as `detail` and the kind as `kind`; it never carries a stack trace or a secret.
"""

from __future__ import annotations

import json
from collections.abc import Mapping
from typing import Any

MEDIA_TYPE = "application/problem+json"

# kind -> (status, title, what it means)
KINDS: dict[str, tuple[int, str, str]] = {
    "query-error": (400, "Query error", "The question names a member, filter or option the model does not have or allow."),
    "invalid-query-json": (400, "Invalid query JSON", "The question is not a query the module can read; the detail gives the line and column."),
    "join-error": (400, "Join error", "The views the question names cannot be joined as asked."),
    "sql-generation-error": (400, "SQL generation error", "The statement for this question could not be written."),
    "schema-error": (400, "Schema error", "The model texts the question was compiled against do not validate."),
    "unknown-dialect": (400, "Unknown dialect", "The dialect is not one the module writes SQL for; GET /v1/dialects lists them."),
    "compile-error": (400, "Compile error", "The module refused the question."),
    "invalid-request": (400, "Invalid request", "The request body is not the JSON object this endpoint reads."),
    "saved-query-error": (400, "Saved query error", "The saved query cannot be turned into a question as asked (a step is missing or must be chosen)."),
    "unauthorized": (401, "Unauthorized", "The server wants a bearer token: Authorization: Bearer <the value of TESSERA_TOKEN>."),
    "not-found": (404, "Not found", "No endpoint has this path."),
    "saved-query-not-found": (404, "Saved query not found", "The model has no saved query of this name."),
    "method-not-allowed": (405, "Method not allowed", "The endpoint does not take this method."),
    "not-acceptable": (406, "Not acceptable", "Rows are sent as application/json, text/csv or application/vnd.apache.arrow.stream."),
    "body-too-large": (413, "Request body too large", "The request body is larger than the server takes (tessera serve --max-body)."),
    "unsupported-media-type": (415, "Unsupported media type", "A request body is JSON, sent as Content-Type: application/json."),
    "internal-error": (500, "Internal error", "The server failed; its log has a line for the request."),
    "engine-error": (502, "Engine error", "The statement failed on the engine; the detail is the engine's message."),
    "engine-unavailable": (503, "Engine unavailable", "The engine is not ready to run statements."),
    "statement-timeout": (504, "Statement timeout", "The statement ran past the server's timeout and was cancelled on the engine (tessera serve --timeout)."),
}  # fmt: skip

# The start of each of the module's messages, and its kind.
MODULE_PREFIXES = [
    ("Query error: ", "query-error"),
    ("Invalid query JSON: ", "invalid-query-json"),
    ("Join error: ", "join-error"),
    ("SQL generation error: ", "sql-generation-error"),
    ("Schema error: ", "schema-error"),
    ("Unknown dialect", "unknown-dialect"),
]


def module_kind(message: str) -> str:
    for prefix, kind in MODULE_PREFIXES:
        if message.startswith(prefix):
            return kind
    return "compile-error"


class Problem(Exception):
    def __init__(self, kind: str, detail: str, headers: Mapping[str, str] | None = None, **extra: Any) -> None:
        super().__init__(detail)
        self.kind = kind
        self.status = KINDS[kind][0]
        self.detail = detail
        self.headers = dict(headers or {})
        self.extra = extra

    def document(self, instance: str | None = None) -> dict[str, Any]:
        title = KINDS[self.kind][1]
        body: dict[str, Any] = {"type": f"/problems/{self.kind}", "title": title, "status": self.status}
        body["detail"] = self.detail
        body["kind"] = self.kind
        if instance is not None:
            body["instance"] = instance
        body.update(self.extra)
        return body

    def body(self, instance: str | None = None) -> bytes:
        return json.dumps(self.document(instance), ensure_ascii=False).encode("utf-8")


def from_module(message: str) -> Problem:
    return Problem(module_kind(message), message)


def kind_page(kind: str) -> str | None:
    """The text of /problems/KIND: what the kind means."""
    if kind not in KINDS:
        return None
    status, title, meaning = KINDS[kind]
    return f"{title} (HTTP {status})\n\n{meaning}\n"
