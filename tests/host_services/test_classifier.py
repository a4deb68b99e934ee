import threading

import pytest

from fakes import FakeClientFactory, FakeExtractor
from lib.engine.classifier import ClassifyConfig, FileClassifier
from lib.engine.template_forge import TemplateForge


@pytest.mark.parametrize(
    "answer, expected",
    [
        ('{"category": "Documents", "subcategory": "Reports", "confidence": 0.92}', ("Documents", "Reports", 0.92)),
        ('```json\n{"category": "Images", "subcategory": "Photos", "confidence": 0.8}\n```', ("Images", "Photos", 0.8)),
        ('Sure! Here it is: {"category": "Work Files", "confidence": "85%"} Hope it helps.', ("Work Files", "", 0.85)),
        ('{"note": {"x": 1}} then {"category": "Code", "subcategory": "Python"}', ("Code", "Python", 0.5)),
        ("category: Finance\nsubcategory: Invoices\nconfidence: 0.7", ("Finance", "Invoices", 0.7)),
        ('{"category": "../../etc/passwd", "subcategory": "a/b", "confidence": 3}', ("_.._etc_passwd", "a_b", 0.03)),
        ("I cannot decide.", ("", "", 0.0)),
        ('{"category": "", "subcategory": "x"}', ("", "", 0.0)),
    ],
)
def test_model_answers_are_read_robustly(answer, expected):
    classifier = FileClassifier(FakeClientFactory(answer), FakeExtractor(), ClassifyConfig(language="English"))
    result = classifier.classify("/in/report.pdf")
    assert (result.category, result.subcategory, pytest.approx(result.confidence)) == expected
    if not expected[0]:
        assert result.reason


def test_sends_the_template_prompt_pair_as_system_then_human_message():
    factory = FakeClientFactory('{"category": "Documents", "subcategory": "Notes", "confidence": 0.9}')
    extractor = FakeExtractor({"/in/notes.txt": "meeting notes"})
    config = ClassifyConfig(language="English", custom_prompt="by project", refined_info=None)
    FileClassifier(factory, extractor, config).classify("/in/notes.txt")
    (messages, max_retries, timeout), = factory.calls
    assert [message.type for message in messages] == ["system", "human"]
    expected = TemplateForge.classify("English", "meeting notes", "notes.txt", ".txt", "by project", None, None)
    assert (messages[0].content, messages[1].content) == expected
    assert (max_retries, timeout) == (2, 60)
    assert extractor.calls == [("/in/notes.txt", 3000)]


def test_later_files_are_offered_the_categories_found_so_far():
    factory = FakeClientFactory('{"category": "Invoices", "subcategory": "", "confidence": 0.9}')
    classifier = FileClassifier(factory, FakeExtractor(), ClassifyConfig(language="English"))
    classifier.classify("/in/a.pdf")
    classifier.classify("/in/b.pdf")
    first_system, second_system = (calls[0][0].content for calls in factory.calls)
    assert "Invoices" not in first_system and "Invoices" in second_system


@pytest.mark.parametrize(
    "failure",
    [RuntimeError("connection refused"), TimeoutError("read timed out"), 42],
)
def test_model_failures_give_an_unclassified_result_not_an_exception(failure):
    classifier = FileClassifier(FakeClientFactory(failure), FakeExtractor(), ClassifyConfig())
    result = classifier.classify("/in/a.pdf")
    assert result.category == "" and result.reason


def test_unreadable_content_still_classifies_by_name():
    factory = FakeClientFactory('{"category": "Docs", "subcategory": "", "confidence": 0.6}')
    classifier = FileClassifier(factory, FakeExtractor(error_paths={"/in/x.pdf"}), ClassifyConfig("English"))
    assert classifier.classify("/in/x.pdf").category == "Docs"
    assert "【File content】" not in factory.calls[0][0][1].content


@pytest.mark.parametrize(
    "refined_info, reads_content",
    [
        ({"refined_prompt": "by extension", "classification_dimension": "type", "needs_content": False}, False),
        ({"refined_prompt": "by year", "classification_dimension": "time", "needs_content": False}, False),
        ({"refined_prompt": "by topic", "classification_dimension": "content", "needs_content": True}, True),
    ],
)
def test_refined_rules_decide_whether_content_is_read(refined_info, reads_content):
    extractor = FakeExtractor()
    factory = FakeClientFactory('{"category": "PDF", "subcategory": "", "confidence": 1}')
    config = ClassifyConfig(language="English", custom_prompt="rule", refined_info=refined_info, speed_mode=True)
    FileClassifier(factory, extractor, config).classify("/in/a.pdf")
    assert bool(extractor.calls) == reads_content
    if reads_content:
        assert extractor.calls[0][1] < 3000  # speed mode reads less


@pytest.mark.parametrize(
    "match_answer, expected_category, model_calls",
    [("invoices", "Invoices", 1), ("  Contracts\n", "Contracts", 1), ("No Match", "Fresh", 2), ("Holidays", "Fresh", 2)],
)
def test_matching_existing_categories_first(match_answer, expected_category, model_calls):
    def answer(system_prompt, user_prompt):
        if "Available classification list" in user_prompt:
            return match_answer
        return '{"category": "Fresh", "subcategory": "", "confidence": 0.7}'

    factory = FakeClientFactory(answer)
    config = ClassifyConfig(language="English", match_existing=True, existing_categories=["Invoices", "Contracts"],
                            reference_items={"custom_prompt": "", "filename": True})
    result = FileClassifier(factory, FakeExtractor(), config).classify("/in/bill.pdf")
    assert result.category == expected_category
    assert len(factory.calls) == model_calls
    match_user_prompt = factory.calls[0][0][1].content
    assert "Filename: bill.pdf" in match_user_prompt


def test_classify_folder_summarises_the_folder_and_reads_the_answer(tmp_path):
    folder = tmp_path / "tax 2023"
    (folder / "receipts").mkdir(parents=True)
    (folder / "return.pdf").write_text("x")
    factory = FakeClientFactory('Result: {"category": "Finance", "subcategory": "Taxes", "confidence": 0.88}')
    config = ClassifyConfig(language="English", custom_prompt="  by year  ")
    result = FileClassifier(factory, FakeExtractor(), config).classify_folder(str(folder), "tax 2023")
    assert (result.category, result.subcategory, result.confidence) == ("Finance", "Taxes", 0.88)
    system_prompt = factory.calls[0][0][0].content
    assert "Folder name: tax 2023" in system_prompt and "return.pdf" in system_prompt and "receipts/" in system_prompt
    assert "User custom requirements: by year" in system_prompt


def test_classify_folder_raises_when_the_answer_has_no_category(tmp_path):
    classifier = FileClassifier(FakeClientFactory("no idea"), FakeExtractor(), ClassifyConfig())
    with pytest.raises(ValueError):
        classifier.classify_folder(str(tmp_path), "misc")


def test_concurrent_classification_from_many_threads():
    factory = FakeClientFactory(lambda s, u: '{"category": "Docs", "subcategory": "", "confidence": 0.5}')
    classifier = FileClassifier(factory, FakeExtractor(), ClassifyConfig("English"))
    results = []
    threads = [threading.Thread(target=lambda n=n: results.append(classifier.classify(f"/in/{n}.txt")))
               for n in range(32)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    assert len(results) == 32 and {result.category for result in results} == {"Docs"}


class BuiltinFactory(FakeClientFactory):
    """A fake standing where the built-in model does (its address is what the classifier reads)."""

    class config:
        api_base = "builtin://local"
        model_name = ""


def test_the_deciding_evidence_reaches_the_result_and_its_record():
    from lib.engine.result_accumulator import ResultAccumulator

    answer = '{"category": "Contracts & Legal", "confidence": 0.9, "reason": "  a licence text (its first lines say so) "}'
    result = FileClassifier(FakeClientFactory(answer), FakeExtractor(), ClassifyConfig("English")).classify("/in/COPYING")
    assert result.reason == "a licence text (its first lines say so)"
    accumulator = ResultAccumulator()
    accumulator.add_classified("/in/COPYING", "COPYING", result)
    (record,) = accumulator.get_organized_files()["categories"]["Contracts & Legal"]["files"]
    assert record["reason"] == result.reason


def test_the_builtin_model_is_shown_the_existing_folders_alone_so_plans_repeat():
    # Its own earlier answers would make a file's folder depend on which thread came first.
    factory = BuiltinFactory('{"category": "Invoices", "subcategory": "", "confidence": 0.9}')
    config = ClassifyConfig(language="English", existing_categories=["Taxes"])
    classifier = FileClassifier(factory, FakeExtractor(), config)
    classifier.classify("/in/a.pdf")
    classifier.classify("/in/b.pdf")
    first, second = (calls[0][0].content + calls[0][1].content for calls in factory.calls)
    assert first == second.replace("b.pdf", "a.pdf")
    assert "Taxes" in second and "Invoices" not in second


def test_the_builtin_model_reads_in_full_in_speed_mode():
    extractor = FakeExtractor({"/in/scan.pdf": "text"})
    config = ClassifyConfig(language="English", speed_mode=True)
    FileClassifier(BuiltinFactory('{"category": "Docs"}'), extractor, config).classify("/in/scan.pdf")
    FileClassifier(FakeClientFactory('{"category": "Docs"}'), extractor, config).classify("/in/scan.pdf")
    assert [limit for _, limit in extractor.calls] == [3000, 1200]


def test_a_time_sorted_file_comes_with_its_own_dates(tmp_path):
    import os
    import time

    photo = tmp_path / "IMG_2041.JPG"
    photo.write_bytes(b"not really a photo")
    stamp = time.mktime((2019, 2, 3, 12, 0, 0, 0, 0, -1))
    os.utime(photo, (stamp, stamp))
    factory = FakeClientFactory('{"category": "2019"}')
    refined = {"refined_prompt": "by year", "classification_dimension": "time", "needs_content": False}
    FileClassifier(factory, FakeExtractor(), ClassifyConfig("English", refined_info=refined)).classify(str(photo))
    assert "File dates: modified 2019-02-03" in factory.calls[0][0][1].content
