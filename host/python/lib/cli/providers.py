"""The model providers the tool knows, and the driver options each one needs.

A key comes from the provider's environment variable, else from the key file of the
settings; it is registered with the logger's redaction at once and shown only as its
last four characters.
"""

from __future__ import annotations

import urllib.parse
from dataclasses import dataclass
from typing import Any, Mapping

from logger import register_secret

from lib.cli.config import Settings, read_key_file
from lib.cli.errors import CliError
from lib.cli.messages import translate

BUILTIN_API_BASE = "builtin://local"


@dataclass(frozen=True)
class Provider:
    name: str
    selector: str  # the driver's `onlinemodel`
    prefix: str  # option prefix of the driver (`chatgptkey`, `localapiserver` ...)
    key_variables: tuple[str, ...]
    base_variable: str
    model_variable: str
    description: str


PROVIDERS = {
    provider.name: provider
    for provider in (
        Provider("builtin", "local", "local", (), "", "", "the built-in offline model (no key, no network)"),
        Provider("openai", "chatgpt", "chatgpt", ("OPENAI_API_KEY",), "OPENAI_BASE_URL", "OPENAI_MODEL", "OpenAI"),
        Provider("deepseek", "deepseek", "deepseek", ("DEEPSEEK_API_KEY",), "DEEPSEEK_BASE_URL", "DEEPSEEK_MODEL",
                 "DeepSeek"),
        Provider("qwen", "qwen", "qwen", ("DASHSCOPE_API_KEY", "QWEN_API_KEY"), "QWEN_BASE_URL", "QWEN_MODEL",
                 "Qwen (Alibaba Cloud DashScope)"),
        Provider("local", "local", "local", ("FILE_TIDY_LOCAL_API_KEY",), "FILE_TIDY_LOCAL_API_BASE",
                 "FILE_TIDY_LOCAL_MODEL", "your own OpenAI-compatible server (llama.cpp, Ollama, LM Studio, vLLM)"),
    )
}
PROVIDER_NAMES = tuple(PROVIDERS)
# Image recognition services the content extractor may use with the deepseek and qwen providers.
# --image-recognition -> the extractor's picture mode
_PICTURE_MODES = {"local": "tesseract", "online": "online", "moonshot": "moonshot", "doubao": "doubao"}
VISION_KEYS = {"moonshot": ("moonshotkey", "MOONSHOT_API_KEY"), "doubao": ("doubaokey", "ARK_API_KEY")}

PROVIDERS_HELP = (
    "providers: builtin (offline, default), openai (OPENAI_API_KEY), deepseek (DEEPSEEK_API_KEY), "
    "qwen (DASHSCOPE_API_KEY), local (your own server: --api-base, FILE_TIDY_LOCAL_API_KEY); "
    "MOONSHOT_API_KEY and ARK_API_KEY (Doubao) are used for image recognition with deepseek and qwen"
)


def mask_url(url: str) -> str:
    """A base address as it may be shown: a user name and password inside it are masked."""
    scheme, separator, rest = url.partition("://")
    host, slash, path = rest.partition("/")
    if separator and "@" in host:
        return f"{scheme}://***@{host.rsplit('@', 1)[1]}{slash}{path}"
    return url


def mask_key(key: str) -> str:
    return "" if not key else ("…" + key[-4:] if len(key) > 8 else "…")


def register_url_secret(base: str) -> None:
    """Registers the user-info of a base address and its password (as written and decoded)
    with the redaction."""
    if mask_url(base) != base:
        user_info = base.partition("://")[2].partition("/")[0].rsplit("@", 1)[0]
        password = user_info.partition(":")[2]
        for secret in (user_info, password, urllib.parse.unquote(password)):
            register_secret(secret)


def clean_key(key: str, source: str, language: str) -> str:
    """A key without surrounding blanks; one that still holds a control character is refused,
    since it would change the request's headers."""
    key = key.strip()
    if any(ord(char) < 32 or ord(char) == 127 for char in key):
        raise CliError(translate("the key from {source} holds a control character; paste it again", language).format(
            source=source))
    register_secret(key)
    return key


def find_key(provider: Provider, settings: Settings, environ: Mapping[str, str]) -> tuple[str, str]:
    """(key, where it came from); an empty key when there is none."""
    language = settings["language"]
    for variable in provider.key_variables:
        if environ.get(variable, "").strip():
            return clean_key(environ[variable], variable, language), variable
    if settings["key_file"] and provider.key_variables:
        return clean_key(read_key_file(settings["key_file"], language), settings["key_file"], language), "key_file"
    return "", ""


def driver_options(settings: Settings, environ: Mapping[str, str]) -> dict[str, Any]:
    """The provider part of the driver's option dictionary; a CliError for a missing key or
    server address."""
    language = settings["language"]
    provider = PROVIDERS[settings["provider"]]
    options: dict[str, Any] = {"onlinemodel": provider.selector,
                               "pic_mode": _PICTURE_MODES.get(settings["image_recognition"], "tesseract")}
    if provider.name == "builtin":
        options.update(islocal=True, localapiserver=BUILTIN_API_BASE, localapikey="", localmodel="")
        return options
    key, source = find_key(provider, settings, environ)
    if source:
        settings.key_sources[provider.name] = source
    base = settings["api_base"] or environ.get(provider.base_variable, "")
    model = settings["model"] or environ.get(provider.model_variable, "")
    register_url_secret(base)
    if provider.name == "local":
        if not base:
            # Without an address the engine would quietly fall back to the built-in model.
            raise CliError(translate(
                "give --api-base (or api_base in the config file, or FILE_TIDY_LOCAL_API_BASE) "
                "to use your own model server", language))
        options.update(islocal=True, localapiserver=base, localmodel=model, localapikey=key)
        # Not given: the host's pool starts at 4 and grows while the server keeps up, up to the engine's 50.
        options["thread_count"] = str(settings["workers"] if settings["workers"] is not None else 50)
        return options
    if not key:
        raise CliError(translate("set {variable} (or key_file in the config file) to use the {provider} provider",
                                 language).format(variable=provider.key_variables[0], provider=provider.name))
    options.update({"islocal": False, f"{provider.prefix}key": key})
    if base:
        options[f"{provider.prefix}url"] = base
    if model:
        options[f"{provider.prefix}model"] = model
    for name, (option, variable) in VISION_KEYS.items():
        if environ.get(variable, "").strip():
            options[option] = clean_key(environ[variable], variable, language)
    return options
