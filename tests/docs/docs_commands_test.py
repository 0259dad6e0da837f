#!/usr/bin/env python3
"""Runs every shell command that the README and the pages of docs/ show, in the order they
show them, on a small template directory of its own, and fails on any that does not end as a
reader would expect. A command that cannot run here (it starts the desktop program, installs
into the system, or runs for minutes) is matched by one rule of SKIPPED, which says why; a
command that neither runs nor is skipped fails, so a new example in the docs gets one or the
other.

usage: docs_commands_test.py SOURCE-DIR BUILD-DIR
"""
import os
import re
import subprocess
import sys
import tempfile

PAGES = ["README.md", "CONTRIBUTING.md", "bench/README.md"]  # and every docs/*.md

# (pattern matched against the start of the command, why it is not run here)
SKIPPED = [
    (r"scripts/run\b", "starts the desktop program, which runs until its window is closed"),
    (r"scripts/test\b", "is the run this test is part of"),
    (r"scripts/test-long\b", "the long runs take hours"),
    (r"scripts/install-deps\b", "installs Debian packages into the system"),
    (r"scripts/(fuzz|sanitize|screenshots)\b", "builds a tree of its own for minutes"),
    (r"sudo ", "installs into the system"),
    (r"cmake --build build --target package\b",
     "the packages test makes the packages of this build and installs them into a root of its own"),
    (r"cmake (-S|--build)", "configures or builds the tree; the build this test runs in did it"),
    (r"build/bench/velloran-\w+-bench\b", "a benchmark: minutes of work at the sizes shown"),
    (r"build/bench/velloran-corpus \[", "a synopsis, not a command"),
    (r"build/bench/velloran-corpus --files 10000\b", "writes a gigabyte"),
    (r"velloran-catalogue import --watch\b", "watches until it is stopped"),
    (r"velloran-catalogue .*lsp\b", "speaks to an editor on its standard input"),
]

# A small directory of templates: three templates, a drop-down type, a symbol in use.
TEMPLATES = {
    "Base.tpl": "#TEMPLATE(Base,'base')\n#PROMPT('Table name',@s30),%TableName\n"
                "#PROMPT('Use cache',CHECK),%UseCache\n",
    "Lists.tpl": "#TEMPLATE(Lists,'lists')\n#PROMPT('Width',SPIN(@n3,1,99)),%Width\n"
                 "#PROMPT('Style',DROP('Plain|Fancy')),%Style\n",
    "Reports.tpl": "#TEMPLATE(Reports,'reports')\nx\n#PROMPT('Report table',@s30),%ReportTable\n",
}


def blocks(path):
    """The commands of a page's ```sh blocks: continued lines joined, comments dropped."""
    text = open(path, encoding="utf-8").read()
    for block in re.findall(r"```(?:sh|bash|shell)\n(.*?)```", text, re.S):
        joined = re.sub(r"\\\n\s*", " ", block)
        for line in joined.splitlines():
            command = re.sub(r"\s+#\s.*$", "", line).strip()
            if command and not command.startswith("#"):
                yield command


def main():
    with tempfile.TemporaryDirectory(prefix="velloran-docs-") as work:
        return run_pages(work)


def run_pages(work):
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    pages = PAGES + sorted("docs/" + p for p in os.listdir(os.path.join(source, "docs"))
                           if p.endswith(".md"))
    home = os.path.join(work, "home")
    cwd = os.path.join(work, "project")
    for folder in (os.path.join(home, "templates"), os.path.join(cwd, "docs"),
                   os.path.join(cwd, "build")):
        os.makedirs(folder)
    for name, text in TEMPLATES.items():
        with open(os.path.join(home, "templates", name), "w") as f:
            f.write(text)
    env = dict(os.environ, HOME=home, LC_ALL="C.UTF-8", GIT_AUTHOR_NAME="docs",
               GIT_AUTHOR_EMAIL="docs@localhost", GIT_COMMITTER_NAME="docs",
               GIT_COMMITTER_EMAIL="docs@localhost",
               PATH=os.pathsep.join([os.path.join(build, "src", "cli"),
                                     os.path.join(build, "src"), os.environ.get("PATH", "")]))
    env.pop("TERM", None)

    def run(command, where=cwd, timeout=60):
        return subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=where, env=env, timeout=timeout,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)

    # The catalogues the examples name, each made from the same templates, and a commit for
    # the examples that read the last one's date.
    for setup in ["velloran-catalogue -q import ~/templates",
                  "mkdir -p ~/catalogue ~/release-catalogue ~/catalogue-2025 build/catalogue",
                  "for d in ~/catalogue ~/release-catalogue ~/catalogue-2025 build/catalogue; do"
                  " velloran-catalogue -C $d -q import ~/templates || exit 1; done",
                  "git init -q . && git commit -q --allow-empty -m docs"]:
        done = run(setup)
        if done.returncode != 0:
            print(f"setting up failed: {setup}\n{done.stdout}{done.stderr}")
            return 1

    failed = ran = skipped = 0
    for page in pages:
        path = os.path.join(source, page)
        if not os.path.exists(path):
            continue
        for command in blocks(path):
            why = next((r for p, r in SKIPPED if re.match(p, command)), None)
            if why:
                skipped += 1
                print(f"skipped  {page}: {command}\n         ({why})")
                continue
            ran += 1
            try:
                done = run(command)
            except subprocess.TimeoutExpired:
                failed += 1
                print(f"FAILED   {page}: {command}\n         (did not end within 60 s)")
                continue
            if done.returncode != 0:
                failed += 1
                print(f"FAILED   {page}: {command}\n         (exit status {done.returncode})\n"
                      f"{done.stdout}{done.stderr}")
            else:
                print(f"ran      {page}: {command}")
    print(f"{ran} commands ran, {skipped} skipped, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
