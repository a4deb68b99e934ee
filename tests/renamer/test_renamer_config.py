import pytest

from conftest import FakeClient, FakeExtractor

FIELDS = ["language", "custom_prompt", "max_chars", "keep_extension",
          "image_recognition_method", "is_local", "online_model"]
DEFAULTS = ["Chinese", None, 5000, True, "tesseract", False, None]


def test_defaults_and_repr(renamer):
    config = renamer.RenameConfig()
    assert [getattr(config, f) for f in FIELDS] == DEFAULTS
    assert repr(config) == (
        "RenameConfig(language='Chinese', custom_prompt=None, max_chars=5000, "
        "keep_extension=True, image_recognition_method='tesseract', is_local=False, "
        "online_model=None)")


def test_fields_by_name_and_by_position(renamer):
    values = ["English", "按日期命名", 800, False, "online", True, "qwen-vl"]
    by_name = renamer.RenameConfig(**dict(zip(FIELDS, values)))
    by_position = renamer.RenameConfig(*values)
    for config in (by_name, by_position):
        assert [getattr(config, f) for f in FIELDS] == values
    assert "custom_prompt='按日期命名'" in repr(by_name)
    partial = renamer.RenameConfig(max_chars=10, language="English")
    assert (partial.language, partial.max_chars, partial.keep_extension) == ("English", 10, True)


def test_not_changed_after_construction(renamer):
    config = renamer.RenameConfig()
    for field in FIELDS + ["extra"]:
        with pytest.raises(AttributeError):
            setattr(config, field, "changed")
    assert config.language == "Chinese"


@pytest.mark.parametrize("field, value", [
    ("language", b"English"),
    ("language", None),
    ("custom_prompt", ["rule"]),
    ("max_chars", "5000"),
    ("max_chars", True),
    ("image_recognition_method", 1),
    ("online_model", b"gpt"),
])
def test_wrong_kinds_name_the_field(renamer, field, value):
    with pytest.raises(TypeError) as caught:
        renamer.RenameConfig(**{field: value})
    message = str(caught.value)
    assert message.startswith(field + " must be")
    assert "image_recognition_method" not in message or field == "image_recognition_method"


def test_renamer_takes_any_three_objects_and_calls_nothing(renamer):
    client, extractor, config = FakeClient(), FakeExtractor(), object()
    made = renamer.FileRenamer(client, extractor, config)
    assert (made._client, made._extractor, made._config) == (client, extractor, config)
    assert made._client is client and made._config is config
    assert client.calls == [] and extractor.calls == []
    by_name = renamer.FileRenamer(client_factory=None, extractor=1, config="x")
    assert (by_name._client, by_name._extractor, by_name._config) == (None, 1, "x")
    with pytest.raises(AttributeError):
        made._client = None


def test_a_value_record_equal_by_its_fields(renamer):
    config = renamer.RenameConfig(language="English", custom_prompt="rule")
    same = renamer.RenameConfig("English", "rule")
    assert config == same and hash(config) == hash(same)
    assert config != renamer.RenameConfig(language="English", custom_prompt="other")
    assert config != object() and renamer.RenameConfig() == renamer.RenameConfig()
    assert len({config, same, renamer.RenameConfig()}) == 2


def test_truth_fields_keep_the_value_given(renamer):
    config = renamer.RenameConfig(keep_extension=0, is_local="yes")
    assert (config.keep_extension, config.is_local) == (0, "yes")
    assert "keep_extension=0, " in repr(config) and "is_local='yes'" in repr(config)
