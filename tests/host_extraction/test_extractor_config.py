import pytest

from lib.engine.content_extractor import ContentExtractor, ExtractorConfig


def test_defaults():
    config = ExtractorConfig()
    assert (config.api_key, config.moonshot_key, config.api_base, config.model_name) == ("", "", "", "")
    assert config.is_local is False and config.speed_mode is False
    assert config.image_recognition_method == "tesseract"
    assert config.online_model is None
    assert config.doubao_info == {}


def test_fields_are_given_by_name_and_kept():
    config = ExtractorConfig(api_key="sk-1", moonshot_key="ms-2", is_local=1, image_recognition_method="ocr",
                             online_model="deepseek", api_base="https://api.example.com/v1", model_name="m",
                             doubao_info={"url": "https://ark", "key": "db-3", "model": "vision"}, speed_mode=True)
    assert config.is_local is True  # the host's flag is taken by its truth value
    assert config.doubao_info["key"] == "db-3"
    assert ContentExtractor(config).config.online_model == "deepseek"
    with pytest.raises(TypeError):
        ExtractorConfig("sk-1")


@pytest.mark.parametrize("selector,kept", [("chatgpt", "chatgpt"), (None, None), (3, "3"), (False, "False")])
def test_any_model_selector_is_accepted_in_text_form(selector, kept):
    assert ExtractorConfig(online_model=selector).online_model == kept


def test_provider_settings_are_kept_in_text_form():
    assert ExtractorConfig(doubao_info={"url": None, "key": 7}).doubao_info == {"url": "", "key": "7"}


def test_repr_never_shows_keys():
    config = ExtractorConfig(api_key="sk-SECRET1", moonshot_key="SECRET2", model_name="gpt-4o",
                             api_base="https://host/v1?key=SECRET3",
                             doubao_info={"url": "https://ark", "key": "SECRET4", "model": "vision"})
    text = repr(config) + repr(ContentExtractor(config).config)
    assert "SECRET" not in text
    assert "gpt-4o" in text and "https://host/v1" in text and "vision" in text


@pytest.mark.parametrize("field,value", [
    ("api_key", b"sk"), ("moonshot_key", 5), ("image_recognition_method", ["ocr"]),
    ("api_base", object()), ("model_name", b"m"),
    ("doubao_info", [("key", "v")]),
])
def test_wrong_kinds_name_the_field(field, value):
    with pytest.raises(TypeError, match=field):
        ExtractorConfig(**{field: value})


def test_extractor_wants_a_config_record():
    with pytest.raises(TypeError, match="config"):
        ContentExtractor({"api_key": "x"})
