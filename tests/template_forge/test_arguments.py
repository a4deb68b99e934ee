"""Calling conventions and argument kinds."""
import pytest

import lib.engine.template_forge as tf

Forge = tf.TemplateForge

# Each operation called once by position and once by name with the same values.
SAME_CALLS = [
    ("classify", ("English", "c", "f", ".pdf", "rule", {"refined_prompt": "r"}, ["A"]),
     dict(language="English", content="c", filename="f", file_type=".pdf", custom_prompt="rule",
          refined_info={"refined_prompt": "r"}, existing_categories=["A"])),
    ("_classify_default", (True, "c", "f", ".pdf", ["A"]),
     dict(is_chinese=True, content="c", filename="f", file_type=".pdf", existing_categories=["A"])),
    ("_classify_custom", (False, "c", "f", ".pdf", "rule", {}, None),
     dict(is_chinese=False, content="c", filename="f", file_type=".pdf", custom_prompt="rule",
          refined_info={}, existing_categories=None)),
    ("_classify_simple_custom", (1, "c", "f", "", "rule", None),
     dict(is_chinese=1, content="c", filename="f", file_type="", custom_prompt="rule",
          existing_categories=None)),
    ("rename", ("English", "c", "f", ".pdf", None, {"created_date": "2024"}, True),
     dict(language="English", content="c", filename="f", file_extension=".pdf", custom_prompt=None,
          metadata={"created_date": "2024"}, is_image=True)),
    ("_rename_default", (None, "c", "f", "", None, "yes"),
     dict(is_chinese=None, content="c", filename="f", file_extension="", metadata=None, is_image="yes")),
    ("_rename_custom", (True, "c", "f", "", "rule", None),
     dict(is_chinese=True, content="c", filename="f", file_extension="", custom_prompt="rule", metadata=None)),
    ("classify_folder", ("English", "dir", "summary", "rule"),
     dict(language="English", folder_name="dir", folder_summary="summary", custom_prompt="rule")),
    ("match_existing", ("English", "c", ["A"], "rule", "f", {"filename": True}),
     dict(language="English", content="c", existing_categories=["A"], custom_prompt="rule",
          filename="f", reference_items={"filename": True})),
    ("refine_user_prompt", ("rule", "English"), dict(custom_prompt="rule", language="English")),
    ("aggregate_categories", (["A", "B"], "English", 3), dict(categories=["A", "B"], language="English", max_count=3)),
]


@pytest.mark.parametrize(("name", "args", "kwargs"), SAME_CALLS, ids=[c[0] for c in SAME_CALLS])
def test_callable_by_position_and_by_name_on_class_and_instance(name, args, kwargs):
    by_position = getattr(Forge, name)(*args)
    assert getattr(Forge, name)(**kwargs) == by_position
    assert getattr(Forge(), name)(*args) == by_position


@pytest.mark.parametrize(
    ("call", "default_call"),
    [
        (lambda: Forge.classify("English", "c", "f"),
         lambda: Forge.classify("English", "c", "f", "", None, None, None)),
        (lambda: Forge.rename("English", "c", "f"),
         lambda: Forge.rename("English", "c", "f", "", None, None, False)),
        (lambda: Forge.classify_folder("English", "d"), lambda: Forge.classify_folder("English", "d", "", None)),
        (lambda: Forge.match_existing("English", "c", ["A"]),
         lambda: Forge.match_existing("English", "c", ["A"], None, None, None)),
        (lambda: Forge.refine_user_prompt("r"), lambda: Forge.refine_user_prompt("r", "Chinese")),
        (lambda: Forge.aggregate_categories(["A"]), lambda: Forge.aggregate_categories(["A"], "Chinese", 8)),
    ],
)
def test_defaults(call, default_call):
    assert call() == default_call()


BAD_CALLS = [
    ("classify", dict(language="English", content=3, filename="f"), "content"),
    ("classify", dict(language="English", content=None, filename="f"), "content"),
    ("classify", dict(language=b"English", content="c", filename="f"), "language"),
    ("classify", dict(language="English", content="c", filename=None), "filename"),
    ("classify", dict(language="English", content="c", filename="f", file_type=None), "file_type"),
    ("classify", dict(language="English", content="c", filename="f", custom_prompt=5), "custom_prompt"),
    ("classify", dict(language="English", content="c", filename="f", refined_info=[("a", 1)]), "refined_info"),
    ("classify", dict(language="English", content="c", filename="f", existing_categories=("A",)), "existing_categories"),
    ("classify", dict(language="English", content="c", filename="f", existing_categories=["A", 2]), "existing_categories"),
    ("classify", dict(content="c", filename="f"), "language"),
    ("classify", dict(language="English", filename="f"), "content"),
    ("classify", dict(language="English", content="c"), "filename"),
    ("_classify_default", dict(is_chinese=True, content="c", filename="f", file_type=""), "existing_categories"),
    ("_classify_custom", dict(is_chinese=True, content="c", filename="f", file_type="", custom_prompt="r",
                              refined_info=None, existing_categories=None), "refined_info"),
    ("_classify_custom", dict(is_chinese=True, content="c", filename="f", file_type="", custom_prompt=None,
                              refined_info={}, existing_categories=None), "custom_prompt"),
    ("_classify_simple_custom", dict(is_chinese=True, content=1.5, filename="f", file_type="",
                                     custom_prompt="r", existing_categories=None), "content"),
    ("rename", dict(language="English", content="c", filename="f", file_extension=None), "file_extension"),
    ("rename", dict(language="English", content="c", filename="f", metadata="created"), "metadata"),
    ("rename", dict(language="English", content=bytearray(b"c"), filename="f"), "content"),
    ("_rename_default", dict(is_chinese=True, content="c", filename="f", file_extension="", metadata=[],
                             is_image=False), "metadata"),
    ("_rename_custom", dict(is_chinese=True, content="c", filename="f", file_extension="", custom_prompt="r"),
     "metadata"),
    ("classify_folder", dict(language="English", folder_name=None), "folder_name"),
    ("classify_folder", dict(language="English", folder_name="d", folder_summary=None), "folder_summary"),
    ("match_existing", dict(language="English", content="c", existing_categories=None), "existing_categories"),
    ("match_existing", dict(language="English", content="c", existing_categories={"A": 1}), "existing_categories"),
    ("match_existing", dict(language="English", content="c", existing_categories=[], filename=7), "filename"),
    ("match_existing", dict(language="English", content="c", existing_categories=[], reference_items=[1]),
     "reference_items"),
    ("refine_user_prompt", dict(custom_prompt=None), "custom_prompt"),
    ("refine_user_prompt", dict(custom_prompt="r", language=None), "language"),
    ("aggregate_categories", dict(categories="A, B"), "categories"),
    ("aggregate_categories", dict(categories=None), "categories"),
    ("aggregate_categories", dict(categories=["A"], max_count="8"), "max_count"),
    ("aggregate_categories", dict(categories=["A"], max_count=8.0), "max_count"),
    ("aggregate_categories", dict(categories=["A"], max_count=True), "max_count"),
]


@pytest.mark.parametrize(("name", "kwargs", "parameter"), BAD_CALLS)
def test_wrong_kind_names_the_parameter(name, kwargs, parameter):
    with pytest.raises(TypeError) as caught:
        getattr(Forge, name)(**kwargs)
    message = str(caught.value)
    assert f"'{parameter}'" in message
    # Only the offending parameter is named, not the whole signature.
    others = {"language", "content", "filename", "file_type", "custom_prompt", "metadata",
              "folder_name", "existing_categories", "categories", "max_count"} - {parameter}
    assert not any(f"'{other}'" in message for other in others)


def test_unknown_or_duplicated_arguments_are_refused():
    with pytest.raises(TypeError):
        Forge.classify("English", "c", "f", colour="red")
    with pytest.raises(TypeError):
        Forge.classify("English", "c", "f", language="English")
    with pytest.raises(TypeError):
        Forge.refine_user_prompt("r", "English", "extra")


def test_subclasses_of_the_kinds_are_accepted():
    class Text(str):
        pass

    class Names(list):
        pass

    class Mapping(dict):
        pass

    assert Forge.classify(Text("English"), Text("c"), "f", existing_categories=Names([Text("A")]),
                          custom_prompt="r", refined_info=Mapping(refined_prompt="R")) == \
        Forge.classify("English", "c", "f", existing_categories=["A"], custom_prompt="r",
                       refined_info={"refined_prompt": "R"})


def test_max_count_out_of_range():
    with pytest.raises(OverflowError):
        Forge.aggregate_categories(["A"], "English", 2 ** 70)
    assert "no more than -3" in Forge.aggregate_categories(["A"], "English", -3)[1]


def test_lone_surrogates_come_back_unchanged():
    # File names decoded with surrogateescape carry lone surrogates.
    name = "report\udcff.pdf"
    system, user = Forge.classify("English", "c", name, "", "rule", {"refined_prompt": "by \udc80"})
    assert "\nFilename: " + name + "\n" in user
    assert "\nby \udc80\n" in system
    assert Forge.rename("English", "c\udcfe", name)[1].startswith("Original filename: " + name + "\n\nDocument content:\nc\udcfe")
