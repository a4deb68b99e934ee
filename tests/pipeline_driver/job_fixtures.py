"""Shared set-up for the job tests: a driver whose connection is already resolved, real
files and folders to work on, and readers for the fake host's records."""

import os

import fake_host

AIINFO = {"url": "https://llm.example/v1", "key": "sk-main-4f9a", "model": "deepseek-chat"}
MOONSHOT = {"url": "https://moon.example/v1", "key": "sk-moon-77b1", "model": "moonshot-v1-8k"}
DOUBAO = {"url": "https://ark.example/api/v3", "key": "sk-doubao-0c3e", "model": "doubao-vision"}


def ready_driver(make_driver, **options):
    """A driver as `init` would leave it for an online provider."""
    driver = make_driver(**options)
    driver.aiinfo = dict(AIINFO)
    driver.moonshot_info = dict(MOONSHOT)
    driver.doubao_info = dict(DOUBAO)
    return driver


def make_files(folder, names):
    """Creates the files under `folder` and returns their paths, in order."""
    paths = []
    for name in names:
        path = os.path.join(str(folder), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write("text of " + name)
        paths.append(path)
    return paths


def make_folders(folder, names):
    paths = []
    for name in names:
        path = os.path.join(str(folder), name)
        os.makedirs(path, exist_ok=True)
        paths.append(path)
    return paths


def only_call(host, name):
    calls = host.calls_to(name)
    assert len(calls) == 1, f"{name}: {len(calls)} calls"
    return calls[0]


def record_fields(host, name):
    """The named fields of the one record `name` built during the job, in their order."""
    return list(only_call(host, name).kwargs.items())


def position(host, name, nth=0):
    """Where the nth call to `name` stands among all recorded calls."""
    indices = [i for i, called in enumerate(host.call_names()) if called == name]
    return indices[nth]


SignalRecorder = fake_host.SignalRecorder
StatusSignal = fake_host.StatusSignal
