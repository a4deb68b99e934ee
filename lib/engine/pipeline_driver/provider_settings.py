"""Provider settings and the connection test: which endpoint, key and model the jobs use,
how many workers they get, and `init`, which resolves the settings and tests the chosen
model once.

Each resolution answers the pair (True, {"url", "key", "model"}) and, as side effects,
writes `moonshot_info`, `max_worker` and (DeepSeek, Qwen) `doubao_info`; only the local
resolver chooses the built-in model. Steps are called through the instance, so a host's
subclass may replace any of them.
"""
import math
import re

from lib.engine import pipeline_driver as driver_module
from lib.engine.pipeline_driver.driver_log import DriverLog, error_text, plain_text, without_secrets
from lib.engine.pipeline_driver.job_services import file_name_of

_OPENAI_BASE_URL = "https://api.openai.com/v1"
_DEEPSEEK_BASE_URL = "https://api.deepseek.com"
_DASHSCOPE_BASE_URL = "https://dashscope.aliyuncs.com/compatible-mode/v1"
_MOONSHOT_BASE_URL = "https://api.moonshot.cn/v1"
_ARK_BASE_URL = "https://ark.cn-beijing.volces.com/api/v3"

# The built-in model's address is also the option value that asks for it.
_BUILTIN_MODEL_URL = "builtin://local"
_BUILTIN_MODEL_KEY = "builtin"
_BUILTIN_MODEL_FALLBACK_NAME = "local"

_ONLINE_WORKERS = 10
_BUILTIN_MODEL_WORKERS = 1
_FEWEST_WORKERS = 4
_MOST_WORKERS = 50

# Option keys and defaults of one endpoint: (url, its default, key, model, its default).
_DEEPSEEK_KEYS = ("deepseekurl", _DEEPSEEK_BASE_URL, "deepseekkey", "deepseekmodel",
                  "deepseek-chat")
_QWEN_KEYS = ("qwenurl", _DASHSCOPE_BASE_URL, "qwenkey", "qwenmodel", "qwen-plus")
_MOONSHOT_KEYS = ("moonshoturl", _MOONSHOT_BASE_URL, "moonshotkey", "moonshotmodel",
                  "moonshot-v1-8k")
_DOUBAO_KEYS = ("doubaourl", _ARK_BASE_URL, "doubaokey", "doubaomodel",
                "doubao-seed-1-6-vision-250815")

# The online providers by their exact `onlinemodel` text; every other value means local.
_ONLINE_RESOLVERS = {"chatgpt": "_resolve_chatgpt_keys", "deepseek": "_resolve_deepseek_keys",
                     "qwen": "_resolve_qwen_keys"}

# A `thread_count` text is a whole number when it is an optional sign and ASCII digits.
_WHOLE_NUMBER = re.compile(r"[+-]?[0-9]+")


def _settings_record(url, key, model):
    return {"url": url, "key": key, "model": model}


def _settings_from_options(driver, keys):
    url, url_default, key, model, model_default = keys
    options = driver.options
    return _settings_record(options.get(url, url_default), options.get(key, ""),
                            options.get(model, model_default))


def resolve_api_keys(driver):
    selector = driver.options["onlinemodel"]
    resolver = _ONLINE_RESOLVERS.get(selector) if isinstance(selector, str) else None
    return getattr(driver, resolver or "_resolve_local_keys")()


def _choose_online_provider(driver, record):
    # An online choice ends any earlier built-in choice; otherwise `init` would self-test the
    # built-in model instead of this provider, and jobs would keep one worker.
    driver._use_builtin_model = False
    driver.max_worker = _ONLINE_WORKERS
    driver._configure_thread_count_online()
    return True, record


def resolve_chatgpt_keys(driver):
    options = driver.options
    record = _settings_record(options.get("chatgpturl", _OPENAI_BASE_URL),
                              options.get("chatgptkey", ""),
                              options.get("chatgptmodel", options.get("model", "gpt-4")))
    driver.moonshot_info = dict(record)
    return _choose_online_provider(driver, record)


def _resolve_with_vision_records(driver, keys):
    """DeepSeek and Qwen: their own record, and the Moonshot and Doubao records that the
    extractor reads images with."""
    record = _settings_from_options(driver, keys)
    driver.moonshot_info = _settings_from_options(driver, _MOONSHOT_KEYS)
    driver.doubao_info = _settings_from_options(driver, _DOUBAO_KEYS)
    return _choose_online_provider(driver, record)


def resolve_deepseek_keys(driver):
    return _resolve_with_vision_records(driver, _DEEPSEEK_KEYS)


def resolve_qwen_keys(driver):
    return _resolve_with_vision_records(driver, _QWEN_KEYS)


def configure_thread_count_online(driver):
    if driver._use_builtin_model:
        driver.max_worker = _BUILTIN_MODEL_WORKERS
    elif driver.max_worker < _FEWEST_WORKERS:
        driver.max_worker = _FEWEST_WORKERS
    DriverLog(driver).info("线程数: " + plain_text(driver.max_worker))


def _clamped_worker_count(count):
    return min(max(count, _FEWEST_WORKERS), _MOST_WORKERS)


def _worker_count_from_option(value):
    """Option `thread_count`: a whole number, a float truncated toward zero, or a text of an
    optional sign and digits; limited to 4..50, and 4 for anything else."""
    if isinstance(value, int):
        return _clamped_worker_count(int(value))
    if isinstance(value, float):
        return _clamped_worker_count(int(value)) if math.isfinite(value) else _FEWEST_WORKERS
    if isinstance(value, str):
        text = value.strip()
        if _WHOLE_NUMBER.fullmatch(text):
            return _clamped_worker_count(int(text))
    return _FEWEST_WORKERS


def _builtin_model_name(model_path):
    """The last component of the built-in model's file path; "local" without a path."""
    if not model_path:
        return _BUILTIN_MODEL_FALLBACK_NAME
    return file_name_of(model_path)


def _loaded_builtin_model_record():
    """The built-in model's record when the host's local model is loaded; None when it is
    not, or when the local model module or one of its names cannot be imported."""
    try:
        from lib.local_model import get_local_model
        model = get_local_model()
        if not model.is_loaded():
            return None
        name = _builtin_model_name(model.get_model_path())
    except ImportError:
        return None
    return _settings_record(_BUILTIN_MODEL_URL, _BUILTIN_MODEL_KEY, name)


def resolve_local_keys(driver):
    options = driver.options
    server = options.get("localapiserver", "").strip()
    key = options.get("localapikey", "").strip()
    model = options.get("localmodel", "").strip()
    driver._use_builtin_model = False

    if server == _BUILTIN_MODEL_URL or (server == "" and model == ""):
        record = _loaded_builtin_model_record()
        if record is not None:
            driver._use_builtin_model = True
            driver.moonshot_info = dict(record)
            driver.max_worker = _BUILTIN_MODEL_WORKERS
            return True, record

    record = _settings_record(server, key, model)
    driver.moonshot_info = dict(record)
    driver.max_worker = _worker_count_from_option(options.get("thread_count", "4"))
    return True, record


def _emit_error(driver, text):
    driver.errormsg_signal.emit(without_secrets(driver, text))


def _builtin_model_passes(driver):
    """The host's self-test of the built-in model. Every error of the test, its import
    included, becomes the emitted reason; an interrupt still reaches the host."""
    try:
        from lib.local_model import test_builtin_model
        ready, message = test_builtin_model()
        failure = None if ready else "内置本地模型测试失败: " + plain_text(message)
    except Exception as error:
        failure = "内置本地模型测试异常: " + error_text(error)
    if failure is not None:
        _emit_error(driver, failure)
    return failure is None


def _endpoint_passes(driver):
    """The AI client layer's connectivity test of the chosen endpoint; nothing is caught."""
    aiinfo = driver.aiinfo
    ok, message = driver_module.AIClientFactory.test_connectivity(
        aiinfo["url"], aiinfo["key"], aiinfo["model"])
    if ok:
        return True
    text = plain_text(message)
    _emit_error(driver, "测试AI连通性错误: " + text)
    DriverLog(driver).error("API连通性测试失败: " + text)
    return False


def init(driver, errormsg_signal):
    driver.errormsg_signal = errormsg_signal
    _success, settings = driver._resolve_api_keys()
    driver.aiinfo = settings
    passed = _builtin_model_passes(driver) if driver._use_builtin_model else _endpoint_passes(driver)
    if not passed:
        return False
    DriverLog(driver).info("AI连通性测试成功")
    return True
