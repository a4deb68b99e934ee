import lib.engine.template_forge as tf


def test_module_loads():
    assert tf.__name__ == "lib.engine.template_forge"
