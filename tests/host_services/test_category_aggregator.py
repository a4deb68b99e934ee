import json

import pytest

from fakes import FakeClientFactory
from lib.engine.category_aggregator import CategoryAggregator
from lib.engine.template_forge import TemplateForge


def organized(sizes, unclassified=0):
    categories, number = {}, 0
    for name, size in sizes.items():
        files = []
        for _ in range(size):
            number += 1
            files.append({"file_path": f"/in/{number}", "file": str(number), "category": name, "subcategory": ""})
        categories[name] = {"files": files}
    return {"categories": categories,
            "unclassified": [{"file_path": f"/in/u{n}", "file": f"u{n}", "reason": "x"} for n in range(unclassified)]}


def paths(result):
    inside = [r["file_path"] for entry in result["categories"].values() for r in entry["files"]]
    return sorted(inside + [r["file_path"] for r in result["unclassified"]])


SIZES = {"Invoices": 3, "Receipts": 2, "Photos": 4, "Screenshots": 1, "Code": 2}


def plan_answer(plan):
    return "```json\n" + json.dumps({"aggregation_plan": plan}) + "\n```"


@pytest.mark.parametrize(
    "answer, limit, expected",
    [
        # A complete plan.
        (plan_answer({"Finance": ["Invoices", "Receipts"], "Images": ["Photos", "Screenshots"], "Dev": ["Code"]}), 3,
         {"Finance": 5, "Images": 5, "Dev": 2}),
        # Names the plan forgets keep their place; unknown names and spelling variants are handled.
        (plan_answer({"Finance": ["invoices", "Receipts", "Nonexistent"], "Images": ["Photos", "Screenshots"]}), 3,
         {"Finance": 5, "Images": 5, "Code": 2}),
        # A plan that still leaves too many: the smallest are folded into Other.
        (plan_answer({"Finance": ["Invoices"]}), 3, {"Photos": 4, "Finance": 3, "Other": 5}),
        # No usable plan: the deterministic fallback.
        ("I would merge some of them.", 2, {"Photos": 4, "Other": 8}),
        (RuntimeError("model down"), 1, {"Other": 12}),
        (plan_answer(["not", "a", "map"]), 4, {"Photos": 4, "Invoices": 3, "Receipts": 2, "Other": 3}),
    ],
)
def test_aggregate_never_exceeds_the_limit_nor_loses_a_file(answer, limit, expected):
    source = organized(SIZES, unclassified=2)
    factory = FakeClientFactory(answer)
    result = CategoryAggregator(client_factory=factory, language="English").aggregate(source, max_categories=limit)
    assert {name: len(entry["files"]) for name, entry in result["categories"].items()} == expected
    assert paths(result) == paths(source)
    assert source == organized(SIZES, unclassified=2)  # the input is left as it was
    (messages, max_retries, timeout), = factory.calls
    assert (messages[0].content, messages[1].content) == TemplateForge.aggregate_categories(sorted(SIZES), "English", limit)


def test_merged_files_remember_their_old_category():
    answer = plan_answer({"Finance": ["Invoices", "Receipts"]})
    result = CategoryAggregator(FakeClientFactory(answer), "English").aggregate(
        organized({"Invoices": 1, "Receipts": 1, "Code": 1}), max_categories=2)
    finance = result["categories"]["Finance"]["files"]
    assert [(r["category"], r["original_category"]) for r in finance] == [("Finance", "Invoices"), ("Finance", "Receipts")]


def test_few_categories_need_no_model_call_and_chinese_uses_its_own_other_name():
    factory = FakeClientFactory(AssertionError("must not be called"))
    aggregator = CategoryAggregator(client_factory=factory, language="Chinese")
    assert set(aggregator.aggregate(organized({"文档": 1, "图片": 2}), max_categories=8)["categories"]) == {"文档", "图片"}
    folded = CategoryAggregator(client_factory=None, language="Chinese").aggregate(
        organized({"文档": 3, "图片": 2, "视频": 1}), max_categories=2)
    assert {name: len(e["files"]) for name, e in folded["categories"].items()} == {"文档": 3, "其他": 3}
    assert factory.calls == []


def test_post_merge_joins_spelling_variants_and_drops_duplicates():
    source = {"categories": {"Documents": {"files": [{"file_path": "/a"}, {"file_path": "/b"}]},
                             "documents ": {"files": [{"file_path": "/c"}]},
                             "DOCUMENTS": {"files": [{"file_path": "/a"}]},
                             "Empty": {"files": []},
                             "Images": ["/d"]},
              "unclassified": [{"file_path": "/e", "reason": "x"}]}
    result = CategoryAggregator(None, "English").post_merge(source)
    assert {name: [r["file_path"] for r in e["files"]] for name, e in result["categories"].items()} == {
        "Documents": ["/a", "/b", "/c"], "Images": ["/d"]}
    assert result["unclassified"] == [{"file_path": "/e", "reason": "x"}]
