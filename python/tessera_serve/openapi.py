"""The OpenAPI 3.1 description of the API, served at /openapi.json."""

from __future__ import annotations

from typing import Any

from tessera_serve import problems

QUESTION = {
    "description": "The question (docs/query.md): a JSON object, or its JSON text.",
    "oneOf": [{"type": "object"}, {"type": "string"}],
    "examples": [{"measures": ["orders.revenue"], "dimensions": ["customers.region"]}],
}
COLUMN = {
    "type": "object",
    "properties": {"alias": {"type": "string"}, "kind": {"type": "string"}, "member": {"type": "string"}},
}
ROWS = {
    "type": "object",
    "properties": {
        "columns": {
            "type": "array",
            "items": {
                "type": "object",
                "properties": {"name": {"type": "string"}, "member": {"type": "string"}, "kind": {"type": "string"}},
            },
        },
        "rows": {"type": "array", "items": {"type": "array"}},
        "row_count": {"type": "integer"},
        "default_limit_applied": {"type": "boolean"},
        "seconds": {"type": "number"},
        "sql": {"type": "string"},
        "params": {"type": "array", "items": {"type": "string"}},
        "dialect": {"type": "string"},
        "warnings": {"type": "array", "items": {"type": "string"}},
        "model_version": {"type": "string"},
    },
}
PROBLEM_REF = {"$ref": "#/components/schemas/Problem"}


def _problem(*kinds: str) -> dict[str, Any]:
    described = "; ".join(f"{k}: {problems.KINDS[k][2]}" for k in kinds)
    return {"description": described, "content": {problems.MEDIA_TYPE: {"schema": PROBLEM_REF}}}


def _json(schema: dict[str, Any], description: str) -> dict[str, Any]:
    return {"description": description, "content": {"application/json": {"schema": schema}}}


def _body(properties: dict[str, Any], required: list[str] | None = None) -> dict[str, Any]:
    schema: dict[str, Any] = {"type": "object", "properties": properties, "additionalProperties": False}
    if required:
        schema["required"] = required
    return {"required": bool(required), "content": {"application/json": {"schema": schema}}}


def _rows_responses() -> dict[str, Any]:
    return {
        "200": {
            "description": "The rows, as the Accept header asks: JSON (default), CSV or an Arrow IPC stream.",
            "content": {
                "application/json": {"schema": ROWS},
                "text/csv": {"schema": {"type": "string"}},
                "application/vnd.apache.arrow.stream": {"schema": {"type": "string", "format": "binary"}},
            },
        },
        "400": _problem("query-error", "invalid-query-json", "join-error", "invalid-request"),
        "401": _problem("unauthorized"),
        "406": _problem("not-acceptable"),
        "413": _problem("body-too-large"),
        "502": _problem("engine-error"),
        "504": _problem("statement-timeout"),
    }


def document() -> dict[str, Any]:
    compiled = {
        "type": "object",
        "properties": {
            "sql": {"type": "string"},
            "params": {"type": "array", "items": {"type": "string"}},
            "columns": {"type": "array", "items": COLUMN},
            "dialect": {"type": "string"},
            "default_limit_applied": {"type": "boolean"},
            "route": {"type": "string", "description": 'with "explain": true: plain, pre-aggregation, multi-fact or shift'},
            "facts": {"type": "array", "description": 'with "explain": true: each fact\'s view, measures, joins and bridges'},
            "warnings": {"type": "array", "items": {"type": "string"}},
            "model_version": {"type": "string"},
        },
    }
    return {
        "openapi": "3.1.0",
        "info": {
            "title": "tessera",
            "version": "1",
            "description": "Questions to a semantic model, answered as SQL or as rows. docs/serve.md describes it.",
        },
        "components": {
            "securitySchemes": {"bearer": {"type": "http", "scheme": "bearer"}},
            "schemas": {
                "Problem": {
                    "type": "object",
                    "description": "RFC 9457 problem document",
                    "properties": {
                        "type": {"type": "string"},
                        "title": {"type": "string"},
                        "status": {"type": "integer"},
                        "detail": {"type": "string"},
                        "kind": {"type": "string", "enum": sorted(problems.KINDS)},
                        "instance": {"type": "string"},
                    },
                }
            },
        },
        "security": [{"bearer": []}, {}],
        "paths": {
            "/v1/catalog": {
                "get": {
                    "summary": "Every view, member, topic, motif and saved query of the model",
                    "responses": {"200": _json({"type": "object"}, "model_version and entries"), "401": _problem("unauthorized")},
                }
            },
            "/v1/dialects": {
                "get": {
                    "summary": "The dialect names, and the dialect of the engine statements run on",
                    "responses": {"200": _json({"type": "object"}, "engine and dialects")},
                }
            },
            "/v1/validate": {
                "post": {
                    "summary": "Whether a question compiles (valid, columns, warnings); without a question, whether the model folder does",
                    "requestBody": _body({"query": QUESTION, "dialect": {"type": "string"}}),
                    "responses": {
                        "200": _json({"type": "object"}, "valid, and a problem document when not"),
                        "400": _problem("invalid-request"),
                    },
                }
            },
            "/v1/sql": {
                "post": {
                    "summary": "The SQL statement of a question, with its params and result columns (and its route, with explain)",
                    "requestBody": _body(
                        {"query": QUESTION, "dialect": {"type": "string"}, "explain": {"type": "boolean"}}, ["query"]
                    ),
                    "responses": {
                        "200": _json(compiled, "the compiled statement"),
                        "400": _problem("query-error", "invalid-query-json", "unknown-dialect", "invalid-request"),
                        "413": _problem("body-too-large"),
                    },
                }
            },
            "/v1/query": {
                "post": {
                    "summary": "Runs a question on the engine and returns its rows",
                    "requestBody": _body({"query": QUESTION}, ["query"]),
                    "responses": _rows_responses(),
                }
            },
            "/v1/query/saved/{name}": {
                "post": {
                    "summary": "Runs a saved query of the model",
                    "parameters": [
                        {"name": "name", "in": "path", "required": True, "schema": {"type": "string"}},
                        {"name": "step", "in": "query", "required": False, "schema": {"type": "string"}},
                    ],
                    "requestBody": _body({"step": {"type": "string"}, "limit": {"type": "integer", "minimum": 1}}),
                    "responses": {**_rows_responses(), "404": _problem("saved-query-not-found")},
                }
            },
            "/healthz": {
                "get": {
                    "summary": "The model version served, the folder's error if its newest texts do not validate, the engine",
                    "security": [{}],
                    "responses": {"200": _json({"type": "object"}, "status, model, model_error, engine")},
                }
            },
        },
    }
