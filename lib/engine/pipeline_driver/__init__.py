"""The pipeline driver: the entry point the host constructs from its option dictionary.

The host's job services are bound here once, at load, in a fixed order; the jobs read them
as attributes of this module when they run, so a host that replaces one here is heard by
the next job. Each job lives in its own module, imported when the job is first called.

All of a driver's state lives in its instance dictionary, so what the host assigns is what
the next call reads. The host calls one method at a time.
"""
from logger import logger
from lib.engine.ai_client import AIClientFactory, AIConfig
from lib.engine.content_extractor import ContentExtractor, ExtractorConfig
from lib.engine.classifier import FileClassifier, ClassifyConfig
from lib.engine.renamer import FileRenamer, RenameConfig
from lib.engine.category_aggregator import CategoryAggregator
from lib.engine.result_accumulator import ResultAccumulator, ClassifyResult
from lib.engine.worker_pool import WorkerPool

try:
    from lib.crash_handler import write_crash_log, log_operation
except ImportError:
    # The crash handler is optional: without it, operations are simply not recorded.
    def write_crash_log(*args, **kwargs):
        pass

    def log_operation(*args, **kwargs):
        pass

def _refuse_unless(value, kind, method, parameter):
    """Refuses a parameter of another kind, naming it as the interpreter names arguments."""
    if not isinstance(value, kind):
        raise TypeError(f"{method}() argument '{parameter}' must be {kind.__name__}, "
                        f"not {type(value).__name__}")


class PipelineDriver:
    def __init__(self, options):
        _refuse_unless(options, dict, "PipelineDriver", "options")
        self.options = options  # the host's own dictionary, not a copy
        self.aiinfo = {}
        self.moonshot_info = {}
        self.doubao_info = {}
        self.max_worker = 4
        self._use_builtin_model = False

    def init(self, errormsg_signal):
        """初始化AI连接。返回True表示成功。"""
        from . import provider_settings
        return provider_settings.init(self, errormsg_signal)

    def organize(self, progressChanged):
        """运行分类pipeline。返回organized_files dict。"""
        from . import organize_run
        return organize_run.organize(self, progressChanged)

    def organize_folders(self, progressChanged):
        """运行文件夹分类pipeline。"""
        from . import folder_organize_run
        return folder_organize_run.organize_folders(self, progressChanged)

    def execute_folder_operations(self, organized_folders, progressChanged):
        """执行文件夹移动或复制操作"""
        from . import folder_organize_run
        return folder_organize_run.execute_folder_operations(self, organized_folders,
                                                             progressChanged)

    def rename(self, filelist, status_signal):
        """运行重命名pipeline。返回 {path: new_name} dict。"""
        _refuse_unless(filelist, list, "rename", "filelist")
        from . import rename_run
        return rename_run.rename_files(self, filelist, status_signal)

    def renameSingleFile(self, filepath, status_signal, oldname):
        _refuse_unless(filepath, str, "renameSingleFile", "filepath")
        _refuse_unless(oldname, str, "renameSingleFile", "oldname")
        from . import single_file_rename
        return single_file_rename.rename_single_file(self, filepath, status_signal, oldname)

    # The public forms call their internal steps through the instance, so that a host's
    # subclass that replaces a step is heard by both names.
    def filterfiles(self, filelist):
        return self._filter_files(filelist)

    def scan_folders(self, paths):
        return self._scan_folders(paths)

    def getkey(self):
        return self._resolve_api_keys()

    def _refine_prompt(self, client_factory, custom_prompt, language):
        """用AI完善用户自定义提示词"""
        _refuse_unless(custom_prompt, str, "_refine_prompt", "custom_prompt")
        _refuse_unless(language, str, "_refine_prompt", "language")
        from . import rule_refinement
        return rule_refinement.refine_prompt(self, client_factory, custom_prompt, language)

    def _filter_files(self, filelist):
        """过滤文件列表，返回 (files_to_process, total_files)"""
        from . import input_filtering
        return input_filtering.filter_files(self, filelist)

    def _scan_folders(self, paths):
        """扫描文件夹列表"""
        from . import input_filtering
        return input_filtering.scan_folders(self, paths)

    def _resolve_api_keys(self):
        """解析API密钥。返回 (success, info_dict)"""
        from . import provider_settings
        return provider_settings.resolve_api_keys(self)

    def _resolve_chatgpt_keys(self):
        from . import provider_settings
        return provider_settings.resolve_chatgpt_keys(self)

    def _resolve_deepseek_keys(self):
        from . import provider_settings
        return provider_settings.resolve_deepseek_keys(self)

    def _resolve_qwen_keys(self):
        from . import provider_settings
        return provider_settings.resolve_qwen_keys(self)

    def _resolve_local_keys(self):
        from . import provider_settings
        return provider_settings.resolve_local_keys(self)

    def _configure_thread_count_online(self):
        """在线模型线程数配置"""
        from . import provider_settings
        provider_settings.configure_thread_count_online(self)
