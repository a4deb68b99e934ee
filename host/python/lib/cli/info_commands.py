"""The commands that change nothing: refine a rule, list and test providers, show the settings."""

from __future__ import annotations

from lib.cli import scan
from lib.cli.given_paths import source_folders
from lib.cli.engine_run import EngineSession
from lib.cli.errors import MODEL_NOT_USABLE, OK, CliError
from lib.cli.context import Context
from lib.cli.planning import classified_files, unclassified_reasons
from lib.cli.config import Settings
from lib.cli.providers import PROVIDERS, VISION_KEYS, find_key, mask_key, mask_url, register_url_secret

TRY_FILES = 20


def refine_command(ctx: Context) -> int:
    out, rule = ctx.out, ctx.args.rule_text
    if not rule.strip():
        raise CliError(out.t("give a rule in words, e.g. file-tidy refine \"by project\""))
    ctx.settings.values["rule"] = rule
    folders = source_folders(out, [ctx.args.try_folder]) if ctx.args.try_folder else []
    session = EngineSession(ctx.settings, ctx.environ, out)
    refined = session.refine(rule)
    result = {"rule": rule, "refined_prompt": refined.get("refined_prompt", rule),
              "classification_dimension": refined.get("classification_dimension", "content"),
              "needs_content": bool(refined.get("needs_content", True))}
    if folders:
        files = scan.collect_files(folders, False, None).files[:TRY_FILES]
        bar = ctx.progress.bar("try", len(files))
        try:
            organized = session.organize(files, "", bar, match_existing=False, aggregate=False, max_categories=8,
                                         resume=False) if files else {}
        finally:
            bar.close()
        classified = classified_files(organized)
        reasons = unclassified_reasons(organized)
        result["sample"] = [{"path": path, "category": classified[path][0] if path in classified else "",
                             "reason": reasons.get(path, "")} for path in files]
    if not out.is_text:
        out.document(result)
        return OK
    out.say("Rule: {rule}", rule=rule)
    out.say("Refined instruction: {text}", text=result["refined_prompt"])
    out.say("Dimension: {dimension}; reads file content: {needs}", dimension=result["classification_dimension"],
            needs=out.t("yes" if result["needs_content"] else "no"))
    if "sample" in result:
        out.say("Categories for {count} sample files (nothing was moved):", count=len(result["sample"]))
        for entry in result["sample"]:
            out.line(f"  {entry['path']} -> " + (entry["category"] or out.t("not classified")))
    return OK


def _endpoint(provider, settings: Settings, environ) -> dict:
    """Address, model and key of one provider as a run would use them (the engine's defaults
    fill what is not given); the settings' address, model and key file count for the chosen one."""
    from lib.engine.pipeline_driver import PipelineDriver

    chosen = provider.name == settings["provider"]
    base = (settings["api_base"] if chosen else "") or environ.get(provider.base_variable, "")
    model = (settings["model"] if chosen else "") or environ.get(provider.model_variable, "")
    probe = Settings(settings.values | {"key_file": settings["key_file"] if chosen else ""}, settings.sources)
    key, source = find_key(provider, probe, environ)
    register_url_secret(base)
    if provider.name == "local":
        if not base:
            return {"configured": False, "url": "", "model": model, "key": key, "key_from": source}
        options = {"onlinemodel": "local", "localapiserver": base, "localmodel": model, "localapikey": key}
    else:
        options = {"onlinemodel": provider.selector, f"{provider.prefix}key": key}
        options.update({f"{provider.prefix}url": base} if base else {})
        options.update({f"{provider.prefix}model": model} if model else {})
    _, record = PipelineDriver(options).getkey()
    configured = provider.name == "local" or bool(key)
    return {"configured": configured, "url": record["url"], "model": record["model"], "key": key, "key_from": source}


def providers_command(ctx: Context) -> int:
    out, settings = ctx.out, ctx.settings
    rows = []
    for name, provider in PROVIDERS.items():
        row = {"name": name, "description": provider.description, "selected": name == settings["provider"],
               "key_variables": [provider.base_variable] if name == "local" else list(provider.key_variables)}
        if name == "builtin":
            endpoint = {"configured": True, "url": "builtin://local", "model": "", "key": "", "key_from": ""}
        else:
            endpoint = _endpoint(provider, settings, ctx.environ)
        row["test"] = _test(name, endpoint, ctx.args.no_test)
        row.update(endpoint, key=mask_key(endpoint["key"]), url=mask_url(endpoint["url"]))
        rows.append(row)
    for name, (_, variable) in VISION_KEYS.items():
        key = ctx.environ.get(variable, "").strip()
        rows.append({"name": name, "description": "image recognition with deepseek and qwen",
                     "configured": bool(key), "key": mask_key(key), "key_variables": [variable], "selected": False,
                     "test": "not tested" if key else "not configured"})
    if not out.is_text:
        out.document(rows)
    else:
        for row in rows:
            marker = "*" if row["selected"] else " "
            state = out.t("configured") if row["configured"] else out.t("not configured ({variables})",
                                                                         variables=", ".join(row["key_variables"]))
            details = "  ".join(part for part in (row.get("url", ""), row.get("model", ""),
                                                  out.t("key {key}", key=row["key"]) if row["key"] else "") if part)
            test = row["test"]
            test = out.t("failed: {reason}", reason=test[8:]) if test.startswith("failed: ") else out.t(test)
            out.line(f"{marker} {row['name']:<9} {state}  {details}  [{test}]".rstrip())
            out.line(f"    {out.t(row['description'])}")
    selected = next(row for row in rows if row["selected"])
    return MODEL_NOT_USABLE if selected["test"].startswith("failed") else OK


def _test(name: str, endpoint: dict, skip: bool) -> str:
    if skip:
        return "not tested"
    if not endpoint["configured"]:
        return "not configured"
    if name == "builtin":
        from lib.local_model import test_builtin_model

        ready, message = test_builtin_model()
        return "connection ok" if ready else f"failed: {message}"
    from lib.engine.ai_client import AIClientFactory

    ok, message = AIClientFactory.test_connectivity(endpoint["url"], endpoint["key"], endpoint["model"])
    return "connection ok" if ok else f"failed: {message}"


def config_command(ctx: Context) -> int:
    out, settings = ctx.out, ctx.settings
    shown = dict(settings.values, api_base=mask_url(settings["api_base"]))
    keys = {}
    for name, provider in PROVIDERS.items():
        for variable in provider.key_variables:
            if ctx.environ.get(variable, "").strip():
                keys[variable] = mask_key(ctx.environ[variable].strip())
    for _, variable in VISION_KEYS.values():
        if ctx.environ.get(variable, "").strip():
            keys[variable] = mask_key(ctx.environ[variable].strip())
    if settings["key_file"]:
        try:
            key, _ = find_key(PROVIDERS[settings["provider"]], settings, {})
            keys["key_file"] = mask_key(key)
        except CliError as error:
            keys["key_file"] = str(error)
    document = {"config_file": str(settings.config_path) if settings.config_path else None,
                "settings": {name: {"value": value, "from": settings.sources[name]} for name, value in shown.items()},
                "keys": keys}
    if not out.is_text:
        out.document(document)
        return OK
    out.say("Config file: {path}", path=document["config_file"] or out.t("none"))
    for name, entry in document["settings"].items():
        value = out.t("the engine's choice") if entry["value"] is None else repr(entry["value"])
        out.line(f"  {name} = {value}  ({out.t(entry['from'])})")
    out.say("Keys (last four characters only):")
    for variable, masked in keys.items():
        out.line(f"  {variable}: {masked}")
    if not keys:
        out.say("  none set")
    return OK



def cache_command(ctx: Context) -> int:
    from lib.content_cache import cache_path, clear_cache

    path = cache_path()
    removed = clear_cache()
    if not ctx.out.is_text:
        ctx.out.document({"cache": str(path), "removed": removed})
    elif removed:
        ctx.out.say("Removed the content cache {path}", path=path)
    else:
        ctx.out.say("There was no content cache ({path})", path=path)
    return OK
