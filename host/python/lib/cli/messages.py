"""The tool's messages in Chinese; the English text is the key. A message without a
translation is shown in English."""

from __future__ import annotations

import re

_CHINESE = {
    "error: ": "错误：",
    # settings and keys
    "config file {path}": "配置文件 {path}",
    "config file {path}, line {line}": "配置文件 {path} 第 {line} 行",
    "config file {path} does not exist": "配置文件 {path} 不存在",
    "cannot read config file {path}: {reason}": "无法读取配置文件 {path}：{reason}",
    "keys are never read from the config file; set the provider's environment variable or key_file "
    "(a file only you can read)": "配置文件中不能写密钥；请设置服务商的环境变量，或用 key_file 指向只有你能读的文件",
    "unknown setting '{name}' (known: {known})": "未知设置 '{name}'（可用：{known}）",
    "'{name}' must be a {kind}": "'{name}' 必须是{kind}",
    "whole number": "整数",
    "text": "文本",
    "language must be English or Chinese": "language 只能是 English 或 Chinese",
    "unknown provider '{name}' (choose from {known})": "未知服务商 '{name}'（可选：{known}）",
    "workers must be at least 1": "workers 至少为 1",
    "cannot read key file {path}: {reason}": "无法读取密钥文件 {path}：{reason}",
    "key file {path} can be read by others (mode {mode:o}); run: chmod 600 {path}":
        "密钥文件 {path} 其他用户也能读取（权限 {mode:o}）；请运行：chmod 600 {path}",
    "key file {path} belongs to another user": "密钥文件 {path} 属于其他用户",
    "the key from {source} holds a control character; paste it again": "来自 {source} 的密钥含有控制字符；请重新粘贴",
    "set {variable} (or key_file in the config file) to use the {provider} provider":
        "使用 {provider} 服务商需要设置 {variable}（或配置文件中的 key_file）",
    "give --api-base (or api_base in the config file, or FILE_TIDY_LOCAL_API_BASE) to use your own model server":
        "使用自己的模型服务器需要 --api-base（或配置文件中的 api_base，或 FILE_TIDY_LOCAL_API_BASE）",
    # folders
    "{path} does not exist": "{path} 不存在",
    "{path} is not a folder": "{path} 不是文件夹",
    "{folder} is given twice (it lies inside {other})": "{folder} 重复给出（它位于 {other} 之内）",
    "the output {output} lies inside the source folder {source}; choose another --output":
        "输出文件夹 {output} 位于源文件夹 {source} 之内；请换一个 --output",
    "the source folder {source} lies inside the output {output}; choose another --output":
        "源文件夹 {source} 位于输出文件夹 {output} 之内；请换一个 --output",
    "the output {output} is not a folder": "输出位置 {output} 不是文件夹",
    "the plan file {path} is a folder": "计划文件 {path} 是一个文件夹",
    "the plan file {path} cannot be written there": "无法在该位置写入计划文件 {path}",
    "the output {output} cannot be written (no write permission on {folder})":
        "无法写入输出文件夹 {output}（没有 {folder} 的写权限）",
    # engine
    "the {provider} model is not usable: {detail}; nothing was changed": "{provider} 模型不可用：{detail}；未做任何更改",
    "note: --workers {asked}: at most {asked} requests at once go to your model server, while the engine runs "
    "{used} workers": "提示：--workers {asked}：同时发往你的模型服务器的请求最多 {asked} 个，引擎运行 {used} 个工作线程",
    "no file could be classified: the {provider} provider failed ({error}); nothing was changed":
        "没有任何文件能被分类：{provider} 服务商出错（{error}）；未做任何更改",
    "no folder could be classified: the {provider} provider failed or gave no category; nothing was changed":
        "没有任何文件夹能被分类：{provider} 服务商出错或没有给出分类；未做任何更改",
    "the model request failed or gave no category": "模型请求失败或没有给出分类",
    "interrupted; what was already applied is journaled (see {program} history, {program} undo)":
        "已中断；已执行的操作都记录在日志中（见 {program} history、{program} undo）",
    "note: {folder} itself looks like a project ({marker}); its files would be sorted one by one. To sort its "
    "sub-folders as whole units instead: {program} folders {folder}": "提示：{folder} 本身像是一个项目（{marker}）；"
    "其中的文件会被逐个整理。若要把其中的子文件夹整体放置：{program} folders {folder}",
    # plan and apply
    "Plan {run} ({job}, {verb}): {count} items, nothing changed yet": "计划 {run}（{job}，{verb}）：{count} 项，尚未更改任何内容",
    "{category}: {count}": "{category}：{count}",
    "skip: the same content is already there or the name is taken": "跳过：目标处已有相同内容或名称已被占用",
    "mended: {mend}": "已修正：{mend}",
    "why: {reason}": "理由：{reason}",
    "Left alone: {count}": "未处理：{count}",
    "    ... and {more} more": "    …… 另有 {more} 项",
    "  ... and {more} more ({mended} of them mended; --dry-run shows every row)":
        "  …… 另有 {more} 项（其中 {mended} 项已修正；--dry-run 显示全部）",
    "Nothing to change.": "没有需要更改的内容。",
    "Nothing was changed.": "未做任何更改。",
    # the review page
    "open this address in your browser: {address}": "请在浏览器中打开此地址：{address}",
    "the review page is open in your browser; if not, open: {address}":
        "审阅页面已在浏览器中打开；如未打开，请访问：{address}",
    "the review stops when its page has been closed for a while, or with Ctrl-C":
        "审阅页面关闭一段时间后，或按 Ctrl-C，审阅即结束",
    "review stopped": "审阅已结束",
    "waiting for the apply or undo under way to finish (Ctrl-C again stops at once; file-tidy recover then "
    "completes it)": "正在等待进行中的执行或撤销完成（再按 Ctrl-C 立即结束；之后可用 file-tidy recover 完成它）",
    "a review is already running on this state folder ({path}); close its page or stop it with Ctrl-C first":
        "此状态文件夹（{path}）已有一个审阅在运行；请先关闭其页面或按 Ctrl-C 结束它",
    "Apply this plan ({count} items)?": "执行此计划（{count} 项）？",
    " [y/N] ": " [y/N] ",
    "nothing was changed: without a terminal give --yes to apply (or --dry-run to see the plan only)":
        "未做任何更改：没有终端时需要 --yes 才会执行（或用 --dry-run 只查看计划）",
    "the plan was refused, nothing was changed: {error}": "计划被拒绝，未做任何更改：{error}",
    "plan written to {path}; edit it if you like, then: {program} apply {path}":
        "计划已写入 {path}；可以编辑后运行：{program} apply {path}",
    "Copied {count} items from {origin} into {output} (run {run}):": "已把 {count} 项从 {origin} 复制到 {output}（运行 {run}）：",
    "Moved {count} items from {origin} into {output} (run {run}):": "已把 {count} 项从 {origin} 移动到 {output}（运行 {run}）：",
    "Renamed {count} items in {output} (run {run}):": "已在 {output} 中重命名 {count} 项（运行 {run}）：",
    "  {count} moves crossed file systems: copied, checked, then the source removed":
        "  {count} 项跨文件系统移动：先复制并校验，再删除源文件",
    "Skipped: {count} (the same content is already there, or the name is taken)": "跳过：{count}（目标处已有相同内容或名称已被占用）",
    "could not place {source}: {error}": "无法放置 {source}：{error}",
    "To undo: {program} undo {run}": "撤销：{program} undo {run}",
    "cannot read plan file {path}: {reason}": "无法读取计划文件 {path}：{reason}",
    "plan file {path} was refused, nothing was changed: {error}": "计划文件 {path} 被拒绝，未做任何更改：{error}",
    "plan file {path} does not record the folders it was made for (an older version wrote it); "
    "nothing was changed: make the plan again":
        "计划文件 {path} 没有记录它针对的文件夹（由旧版本写成）；未做任何更改：请重新生成计划",
    "plan file {path} does not record the folders it was made for; it takes files from:":
        "计划文件 {path} 没有记录它针对的文件夹；它会从以下文件夹取文件：",
    "Take files from these folders?": "从这些文件夹取文件？",
    "another file-tidy run is working on {folder} (or on a folder inside or above it); "
    "nothing was changed: try again when it has ended":
        "另一个 file-tidy 任务正在处理 {folder}（或其内部、上层的文件夹）；未做任何更改：请等它结束后再试",
    "invisible or direction-changing characters removed": "已删除不可见或改变文字方向的字符",
    "separators, control, reserved or undecodable characters replaced with '_'":
        "分隔符、控制字符、保留字符或无法解码的字符已替换为 '_'",
    "already in place": "已在目标位置",
    "identical copy already at the target": "目标处已有相同的副本",
    "leading or trailing dots or spaces removed": "已删除开头或结尾的点或空格",
    # progress
    "organize": "整理",
    "folders": "文件夹",
    "rename": "重命名",
    "apply": "执行",
    "try": "试用",
    "copy": "复制",
    "move": "移动",
    "files": "个文件",
    "file": "个文件",
    "folder": "个文件夹",
    "{label}: {done}/{total} {unit}, {rate:.1f} {unit}/s": "{label}：{done}/{total} {unit}，每秒 {rate:.1f} {unit}",
    ", about {left} s left": "，约剩 {left} 秒",
    # reasons for leaving something alone
    "hidden": "隐藏项",
    "symbolic link (never followed)": "符号链接（从不跟随）",
    "not a regular file (FIFO, socket or device)": "不是普通文件（管道、套接字或设备）",
    "too deep (more than 32 folder levels or a 4000-byte path)": "层级过深（超过 32 层文件夹或路径超过 4000 字节）",
    "sub-folder (give --recursive to enter it)": "子文件夹（加 --recursive 才会进入）",
    "unsupported file type": "不支持的文件类型",
    "a file in progress (partial download, lock or swap file)": "正在使用中的文件（未下载完、锁文件或交换文件）",
    "empty (nothing to sort it by)": "空文件（没有可据以整理的内容）",
    "a temporary file (its name starts with ~$ or .~)": "临时文件（文件名以 ~$ 或 .~ 开头）",
    "cannot read the folder {path} ({reason})": "无法读取文件夹 {path}（{reason}）",
    "the output {output} cannot be created ({reason})": "无法创建输出文件夹 {output}（{reason}）",
    "gone (moved or deleted while the run went on)": "已不在（运行期间被移走或删除）",
    "cannot be read": "无法读取",
    "inside the output folder": "位于输出文件夹内",
    "a file (this command sorts sub-folders)": "文件（此命令只整理子文件夹）",
    "not classified by the model": "模型未能分类",
    "the model request failed": "模型请求失败",
    "no new name proposed": "没有提出新名称",
    # runs
    "run {run} ({job}) was interrupted after {done} of {total} steps": "运行 {run}（{job}）在 {total} 步中的第 {done} 步后中断",
    "finish it (f), roll it back (r) or leave it for now (l)? ": "完成它 (f)、回滚 (r) 还是暂不处理 (l)？",
    "to decide: {program} recover {run} --finish, or {program} recover {run} --roll-back":
        "处理方法：{program} recover {run} --finish，或 {program} recover {run} --roll-back",
    "nothing was changed: run {run} touches the same folders and must be finished or rolled back first":
        "未做任何更改：运行 {run} 涉及相同的文件夹，必须先完成或回滚",
    "run {run} finished: {done} steps, {failed} failed": "运行 {run} 已完成：{done} 步，{failed} 步失败",
    "run {run} rolled back: {done} steps, {failed} failed": "运行 {run} 已回滚：{done} 步，{failed} 步失败",
    "No run to undo.": "没有可撤销的运行。",
    "run {run} was interrupted: finish it or roll it back first with {program} recover {run} --finish, or "
    "{program} recover {run} --roll-back": "运行 {run} 被中断了：请先用 {program} recover {run} --finish 完成它，"
    "或用 {program} recover {run} --roll-back 回滚",
    "Finish run {run}?": "完成运行 {run}？",
    "Roll back run {run}?": "回滚运行 {run}？",
    "Undo run {run}?": "撤销运行 {run}？",
    "undo of run {run} refused, nothing was changed: {error}": "拒绝撤销运行 {run}，未做任何更改：{error}",
    "cannot undo: {error}": "无法撤销：{error}",
    "Run {run} undone: {done} items restored, {failed} failed.": "运行 {run} 已撤销：恢复 {done} 项，{failed} 项失败。",
    "No interrupted run to recover.": "没有需要恢复的中断运行。",
    "No runs yet.": "还没有运行记录。",
    "applying": "执行中",
    "applied": "已执行",
    "failed-partly": "部分失败",
    "undone": "已撤销",
    "rolled-back": "已回滚",
    # information commands
    "Estimate for the {provider} provider: {requests} requests, about {prompt} prompt tokens and {answer} answer "
    "tokens ({tokens} in all); nothing was sent or changed.":
        "{provider} 服务商估算：{requests} 次请求，约 {prompt} 个提示词元和 {answer} 个回答词元（共 {tokens}）；"
        "未发送任何请求，未做任何更改。",
    "give a rule in words, e.g. file-tidy refine \"by project\"": "请用文字给出规则，例如 file-tidy refine \"按项目\"",
    "Rule: {rule}": "规则：{rule}",
    "Refined instruction: {text}": "完善后的指令：{text}",
    "Dimension: {dimension}; reads file content: {needs}": "维度：{dimension}；需要读取文件内容：{needs}",
    "yes": "是",
    "no": "否",
    "Categories for {count} sample files (nothing was moved):": "{count} 个样本文件的分类（未移动任何文件）：",
    "not classified": "未分类",
    "configured": "已配置",
    "not configured ({variables})": "未配置（{variables}）",
    "key {key}": "密钥 {key}",
    "connection ok": "连接正常",
    "failed: {reason}": "失败：{reason}",
    "config file": "配置文件",
    "not tested": "未测试",
    "not configured": "未配置",
    "the built-in offline model (no key, no network)": "内置离线模型（无需密钥，不联网）",
    "your own OpenAI-compatible server (llama.cpp, Ollama, LM Studio, vLLM)":
        "你自己的 OpenAI 兼容服务器（llama.cpp、Ollama、LM Studio、vLLM）",
    "image recognition with deepseek and qwen": "与 deepseek 和 qwen 一起用于图片识别",
    "Config file: {path}": "配置文件：{path}",
    "none": "无",
    "the engine's choice": "由引擎决定",
    "command line": "命令行",
    "default": "默认值",
    "Keys (last four characters only):": "密钥（只显示最后四个字符）：",
    "  none set": "  未设置",
    "note: --workers {asked} does not apply to the built-in model; it runs as many workers as go fastest, "
    "up to {width} (one per core)": "提示：--workers {asked} 不适用于内置模型；它按最快的方式运行，最多 {width} 个线程（每核一个）",
    "note: no interrupted run of these folders and settings; starting afresh": "提示：这些文件夹和设置没有中断的任务；重新开始",
    "note: continuing the interrupted run of {started}: {handled} of {files} files already done":
        "提示：继续 {started} 中断的任务：{files} 个文件中已完成 {handled} 个",
    "image_recognition must be one of {known}": "image_recognition 只能是 {known} 之一",
    "Removed the content cache {path}": "已删除内容缓存 {path}",
    "There was no content cache ({path})": "没有内容缓存（{path}）",
}


# Notes with values in them (the plan's mends), matched as a whole.
_CHINESE_PATTERNS = [(re.compile(pattern), chinese) for pattern, chinese in [
    (r"empty or dots-only name -> '(?P<a>.*)'", "空名称或只有点的名称 -> '{a}'"),
    (r"reserved name (?P<a>.*) -> _(?P=a)", "保留名称 {a} -> _{a}"),
    (r"name cut to (?P<a>\d+) bytes", "名称已截短到 {a} 字节"),
    (r"clash: renamed to '(?P<a>.*)'", "名称冲突：改名为 '{a}'"),
    (r"'(?P<a>.*)' already exists: skipped", "'{a}' 已存在：跳过"),
    (r"'(?P<a>.*)' is taken by a file or a link: folder '(?P<b>.*)' used", "'{a}' 已被文件或链接占用：改用文件夹 '{b}'"),
    (r"folder '(?P<a>.*)' is the existing '(?P<b>.*)'", "文件夹 '{a}' 即已有的 '{b}'"),
    (r"name (?P<a>.*) -> (?P<b>.*)", "名称 {a} -> {b}"),
]]


def translate(english: str, language: str) -> str:
    if language != "Chinese":
        return english
    if english in _CHINESE:
        return _CHINESE[english]
    for pattern, chinese in _CHINESE_PATTERNS:
        found = pattern.fullmatch(english)
        if found:
            return chinese.format(**found.groupdict())
    return english
