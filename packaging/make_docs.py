#!/usr/bin/python3
"""Makes the installed documents from their one source each, at build time.

  make_docs.py man README.md changelog orvale.1.gz
      the manual page orvale(1): its commands, options, variables and files are the README's tables, so the
      two never say different things
  make_docs.py metainfo TEMPLATE changelog OUTPUT
      the AppStream metainfo with one release per changelog entry
  make_docs.py gzip FILE OUTPUT
      FILE compressed as Debian wants it (best compression, no name or time stamp)
"""

import gzip
import html
import re
import sys
from email.utils import parsedate_to_datetime

# The README's tables that the manual page is made of: header row -> section of the page.
TABLES = [
    ("| Command |", "COMMANDS"),
    ("| Option |", "OPTIONS"),
    ("| Variable |", "ENVIRONMENT"),
    ("| File |", "FILES"),
]


def changelog_entries(path):
    """(version, date, [items]) per entry, newest first."""
    entries = []
    with open(path, encoding="utf-8") as file:
        for line in file:
            head = re.match(r"^orvale \(([^)]+)\)", line)
            if head:
                entries.append([head.group(1), None, []])
            elif line.startswith("  * "):
                entries[-1][2].append(line[4:].strip())
            elif line.startswith("    ") and entries and entries[-1][2]:
                entries[-1][2][-1] += " " + line.strip()
            elif line.startswith(" -- "):
                entries[-1][1] = parsedate_to_datetime(line.split(">", 1)[1].strip()).date().isoformat()
    if not entries or any(date is None for _, date, _ in entries):
        sys.exit("%s: no complete entry" % path)
    return entries


def roff_text(text):
    """Markdown inline text as roff: `code` in bold, escapes for backslash, hyphen-minus and leading dots."""
    text = text.replace("\\|", "|").replace("\\", "\\e")
    parts = text.split("`")
    out = []
    for i, part in enumerate(parts):
        if i % 2:
            out.append("\\fB" + part.replace("-", "\\-") + "\\fR")
        else:
            out.append(part)
    line = "".join(out)
    return "\\&" + line if line.startswith((".", "'")) else line


def table_rows(readme, header):
    lines = readme.splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith(header)), None)
    if start is None:
        sys.exit("README.md has no table starting with " + header)
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = re.split(r"(?<!\\)\|", line.strip())[1:-1]
        rows.append([cell.strip() for cell in cells])
    return rows


def paragraph_after(readme, heading):
    lines = readme.splitlines()
    i = lines.index(heading) + 1
    while not lines[i].strip():
        i += 1
    paragraph = []
    while i < len(lines) and lines[i].strip():
        paragraph.append(lines[i].strip())
        i += 1
    return " ".join(paragraph)


def synopsis(readme):
    match = re.search(r"^## The command line\n\n    (orvale .*)$", readme, re.M)
    if not match:
        sys.exit("README.md has no synopsis under '## The command line'")
    words = match.group(1).split(" ", 1)
    return [".B " + words[0], words[1].replace("-", "\\-")]


def man_page(readme_path, changelog_path):
    with open(readme_path, encoding="utf-8") as file:
        readme = file.read()
    version, date, _ = changelog_entries(changelog_path)[0]
    page = [
        '.TH ORVALE 1 "%s" "Orvale %s" "User Commands"' % (date, version),
        ".SH NAME",
        "orvale \\- desktop task scheduler with a Japanese interface",
        ".SH SYNOPSIS",
        *synopsis(readme),
        ".SH DESCRIPTION",
        roff_text(paragraph_after(readme, "# Orvale")),
    ]
    for header, section in TABLES:
        page.append(".SH " + section)
        for first, *rest in table_rows(readme, header):
            page += [".TP", roff_text(first), roff_text(" ".join(rest))]
    page += [".SH SEE ALSO", "\\fBgit\\fR(1), \\fBcrontab\\fR(5), \\fBsystemd.timer\\fR(5)"]
    return ("\n".join(page) + "\n").encode("utf-8")


def metainfo(template_path, changelog_path):
    with open(template_path, encoding="utf-8") as file:
        template = file.read()
    entries = changelog_entries(changelog_path)
    releases = []
    for version, date, items in entries:
        points = "".join("<li>%s</li>" % html.escape(item) for item in items)
        releases.append('    <release version="%s" date="%s">\n      <description><ul>%s</ul></description>\n'
                        "    </release>" % (version, date, points))
    text = template.replace("@RELEASES@", "\n".join(releases)).replace("@VERSION@", entries[0][0])
    return text.encode("utf-8")


def compressed(path):
    with open(path, "rb") as file:
        data = file.read()
    return gzip.compress(data, compresslevel=9, mtime=0)


def main():
    command, *paths = sys.argv[1:]
    if command == "man":
        content = gzip.compress(man_page(paths[0], paths[1]), compresslevel=9, mtime=0)
    elif command == "metainfo":
        content = metainfo(paths[0], paths[1])
    elif command == "gzip":
        content = compressed(paths[0])
    else:
        sys.exit(__doc__)
    with open(paths[-1], "wb") as file:
        file.write(content)


if __name__ == "__main__":
    main()
