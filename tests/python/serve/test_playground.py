"""The playground page in a real browser: Debian's chromium, driven by Playwright.

A question is built with clicks as a person builds it, run, and its table compared with a direct
module call; a chart must be drawn. A screenshot of each run is saved under build/.
"""

from __future__ import annotations

import json
import os
import shutil

import pytest
from playwright.sync_api import expect

from .running import REPO
from .test_api import plain

SCREENSHOTS = REPO / "build" / "screenshots"
# Playwright cannot fetch its own browser here: it drives the system's chromium.
CHROMIUM_NAMES = ("chromium", "chromium-browser")


def chromium_path() -> str:
    for name in CHROMIUM_NAMES:
        found = shutil.which(name)
        if found:
            return found
    pytest.fail("chromium is not installed: scripts/install-system-deps.sh --test installs it", pytrace=False)


@pytest.fixture(scope="module")
def browser():
    from playwright.sync_api import sync_playwright

    # The sanitizer run preloads its runtime into every process; the browser is no place for it.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    with sync_playwright() as playwright:
        launched = playwright.chromium.launch(executable_path=chromium_path(), env=env)
        yield launched
        launched.close()


@pytest.fixture
def page(browser, server):
    context = browser.new_context(viewport={"width": 1400, "height": 1000})
    opened = context.new_page()
    errors: list[str] = []
    opened.on("pageerror", lambda error: errors.append(str(error)))
    opened.goto(server.url + "/")
    opened.wait_for_selector("body[data-ready=true]", timeout=60_000)
    yield opened
    context.close()
    assert errors == []


def table_rows(page) -> list[list[str]]:
    return page.eval_on_selector_all(
        "[data-testid=result] tbody tr", "rows => rows.map(r => [...r.cells].map(c => c.textContent))"
    )


def cell(value) -> str:
    return "NULL" if value is None else str(value)


@pytest.mark.parametrize(
    "clicks, question, chart",
    [
        (
            ["orders.revenue", "customers.region"],
            {"measures": ["orders.revenue"], "dimensions": ["customers.region"]},
            "bar",
        ),
        (
            ["orders.completed_revenue", "orders.created_at"],
            {"measures": ["orders.completed_revenue"], "time_dimensions": [{"dimension": "orders.created_at", "granularity": "month"}]},
            "scatter",
        ),
    ],
    ids=["bars-by-region", "line-by-month"],
)  # fmt: skip
def test_a_question_built_with_clicks_runs_and_is_charted(page, direct, clicks, question, chart, request):
    for member in clicks:
        page.click(f"[data-testid=catalog-tree] button[data-member='{member}']")
    assert json.loads(page.text_content("[data-testid=question-json]")) == question
    expect(page.get_by_test_id("sql")).to_contain_text("SELECT")
    page.click("[data-testid=run]")
    page.wait_for_selector("[data-testid=chart][data-state=drawn]", timeout=60_000)

    names, rows = direct(question)
    header = page.eval_on_selector_all("[data-testid=result] thead th", "cells => cells.map(c => c.textContent)")
    assert header == names
    shown = sorted(table_rows(page))
    expected = sorted([cell(v)[:10] if "T00:00:00" in cell(v) else cell(v) for v in row] for row in plain(rows))
    assert shown == expected
    assert page.get_attribute("[data-testid=chart]", "data-chart") == chart
    assert page.locator("[data-testid=chart] .main-svg").count() > 0
    assert page.locator("[data-testid=chart] .trace").count() > 0
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    page.screenshot(path=str(SCREENSHOTS / f"playground-{request.node.callspec.id}.png"), full_page=True)


def test_sql_follows_the_chosen_dialect_and_problems_are_shown(page):
    page.click("[data-testid=catalog-tree] button[data-member='orders.count']")
    expect(page.get_by_test_id("sql")).to_contain_text("COUNT")
    page.select_option("[data-testid=dialect]", "bigquery")
    expect(page.get_by_test_id("sql")).to_contain_text("`")

    page.click("[data-testid=catalog-tree] button[data-member='orders.created_at']")
    page.fill("[aria-label='date phrase']", "the blue moon")
    page.press("[aria-label='date phrase']", "Enter")
    problem = page.get_by_test_id("problem")
    expect(problem).to_be_visible()
    expect(problem).to_have_attribute("data-kind", "query-error")
    expect(problem).to_contain_text("the blue moon")
    page.fill("[aria-label='date phrase']", "")
    page.press("[aria-label='date phrase']", "Enter")
    expect(problem).to_be_hidden()
