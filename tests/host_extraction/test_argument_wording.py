"""Every extension module refuses a wrong argument kind in the same words, naming the one
parameter at fault: "<parameter> must be <kind>, not <kind given>"."""

import pytest

from lib.engine import ai_client, content_extractor, renamer, template_forge


def extractor():
    return content_extractor.ContentExtractor(content_extractor.ExtractorConfig())


def factory():
    return ai_client.AIClientFactory(ai_client.AIConfig(llm_type="custom", model_name="m",
                                                        api_base="http://127.0.0.1:9", api_key="k"))


@pytest.mark.parametrize("call, message", [
    (lambda: ai_client.AIConfig(llm_type="custom", model_name="m", api_base=3, api_key="k"),
     "api_base must be str, not int"),
    (lambda: factory().call_with_retry("hello"), "messages must be list, not str"),
    (lambda: factory().call_with_retry([{"role": "user", "content": 5}]),
     "messages[0]['content'] must be str, not int"),
    (lambda: factory().call_with_retry([], max_retries="2"), "max_retries must be int, not str"),
    (lambda: content_extractor.ExtractorConfig(api_key=7), "api_key must be str or None, not int"),
    (lambda: content_extractor.ContentExtractor({}), "config must be ExtractorConfig, not dict"),
    (lambda: extractor().extract(b"/tmp/a.txt"), "path must be str or os.PathLike, not bytes"),
    (lambda: extractor().extract("a.txt", max_chars="10"), "max_chars must be int, not str"),
    (lambda: content_extractor.file_digest(42), "path must be str or os.PathLike, not int"),
    (lambda: template_forge.TemplateForge.classify(language=1, content="c", filename="f"),
     "classify() argument 'language' must be str, not int"),
    (lambda: template_forge.TemplateForge.aggregate_categories(
        categories=["a", 2], language="English", max_count=3),
     "aggregate_categories() argument 'categories' item 1 must be str, not int"),
    (lambda: renamer.RenameConfig(language=None), "language must be str, not NoneType"),
    (lambda: renamer.RenameConfig(max_chars=1.5), "max_chars must be int, not float"),
])
def test_a_wrong_kind_is_refused_in_one_wording(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message
