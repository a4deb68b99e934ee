"""Prompt building through the template module against plain Python string concatenation
of the same prompt, for a Chinese and an English file with 3,000 characters of content.

    .venv-3.12/bin/python -P bench/prompt_bench.py [--calls 20000]

The Python side joins the very pieces of the native prompt (its constant parts cut out
once, then the file name and the content put in), so both sides build the same texts.
"""

import argparse
import timeit

from lib.engine.template_forge import TemplateForge

CHINESE_CONTRACT = "合同签订于二〇二三年五月，甲方乙方约定付款条件。" * 125
CHINESE_INVOICE = "发票号码 2024-001，金额三百元，付款期限三十天。" * 125
ENGLISH_INVOICE = "Invoice number 2024-001, amount due 300 EUR. " * 66
CASES = {
    "Chinese custom rename": ("rename", ("Chinese", CHINESE_CONTRACT, "合同.docx", ".docx", "按日期和项目命名",
                                         {"created_date": "2023-05-01"})),
    "Chinese classify": ("classify", ("Chinese", CHINESE_INVOICE, "发票.pdf", ".pdf")),
    "English classify": ("classify", ("English", ENGLISH_INVOICE, "invoice.pdf", ".pdf")),
}


def python_builder(system: str, user: str, filename: str, content: str):
    """Concatenates the user prompt from its constant parts, the file name and the content."""
    head, _, tail = user.partition(content)
    if filename in head:
        start, _, middle = head.partition(filename)
        return lambda filename, content: (system, start + filename + middle + content + tail)
    middle, _, end = tail.partition(filename)
    return lambda filename, content: (system, head + content + middle + filename + end)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=20000)
    args = parser.parse_args()
    for label, (method, arguments) in CASES.items():
        build = getattr(TemplateForge, method)
        filename, content = arguments[2], arguments[1]
        system, user = build(*arguments)
        concatenate = python_builder(system, user, filename, content)
        assert concatenate(filename, content) == (system, user)
        native = timeit.timeit(lambda: build(*arguments), number=args.calls) / args.calls
        plain = timeit.timeit(lambda: concatenate(filename, content), number=args.calls) / args.calls
        print(f"{label:<24} native {native * 1e6:6.2f} us   Python concatenation {plain * 1e6:6.2f} us   "
              f"ratio {native / plain:5.2f}", flush=True)
        # As in a run: every file's content is a new text, whose UTF-8 form the module must make.
        rest = arguments[2:]
        native = timeit.timeit(lambda: build(arguments[0], (content + "|")[:-1], *rest), number=args.calls)
        plain = timeit.timeit(lambda: concatenate(filename, (content + "|")[:-1]), number=args.calls)
        print(f"{'  ... new content text':<24} native {native / args.calls * 1e6:6.2f} us   "
              f"Python concatenation {plain / args.calls * 1e6:6.2f} us   ratio {native / plain:5.2f}", flush=True)


if __name__ == "__main__":
    main()
