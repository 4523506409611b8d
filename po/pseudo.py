#!/usr/bin/env python3
"""Writes the pseudo-translation: every text of the template marked, for the test that finds
texts a user reads or hears that do not go through the catalogue.

pseudo.py TEMPLATE OUTPUT.po

Each translation is its English source between the marks U+27E6 and U+27E7, with the text's
leading and trailing white space (line feeds included) left outside, so that lines and layout
stay as in English. Format directives are kept, so msgfmt --check passes.
"""
import re
import sys

OPEN, CLOSE = "\u27e6", "\u27e7"


def unquote(lines):
    return "".join(eval(line) for line in lines)  # C-quoted strings of a .po file


def quote(text):
    out = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")
    return '"' + out + '"'


def mark(text):
    match = re.fullmatch(r"(\s*)(.*?)(\s*)", text, re.S)
    lead, body, trail = match.groups()
    return lead + OPEN + body + CLOSE + trail if body else text


def entries(lines):
    """Yields each entry as a list of lines (comments and keywords with their strings)."""
    entry = []
    for line in lines:
        if not line.strip():
            if entry:
                yield entry
            entry = []
        else:
            entry.append(line)
    if entry:
        yield entry


def fields(entry):
    """The entry's keyword fields in order: (keyword, [quoted strings]); comments as (None, line)."""
    out = []
    for line in entry:
        if line.startswith("#"):
            out.append((None, line))
        elif line.startswith('"'):
            out[-1][1].append(line)
        else:
            keyword, rest = line.split(" ", 1)
            out.append((keyword, [rest]))
    return out


def main():
    template, output = sys.argv[1], sys.argv[2]
    with open(template, encoding="utf-8") as f:
        lines = f.read().splitlines()
    result = []
    for entry in entries(lines):
        parts = fields(entry)
        ids = {k: unquote(v) for k, v in parts if k in ("msgid", "msgid_plural")}
        written = []
        for keyword, value in parts:
            if keyword is None:
                if not value.startswith("#,") or "fuzzy" not in value:
                    written.append(value)
                continue
            if ids.get("msgid") == "" and keyword == "msgstr":
                header = ("Project-Id-Version: brimsolet\n"
                          "PO-Revision-Date: 2026-01-01 00:00+0000\n"
                          "Last-Translator: none\n"
                          "Language-Team: none\n"
                          "Language: x-pseudo\n"
                          "MIME-Version: 1.0\n"
                          "Content-Type: text/plain; charset=UTF-8\n"
                          "Content-Transfer-Encoding: 8bit\n"
                          "Plural-Forms: nplurals=2; plural=(n != 1);\n")
                written.append("msgstr " + quote(header))
            elif keyword == "msgstr":
                written.append("msgstr " + quote(mark(ids["msgid"])))
            elif keyword.startswith("msgstr["):
                source = ids["msgid"] if keyword == "msgstr[0]" else ids["msgid_plural"]
                written.append(keyword + " " + quote(mark(source)))
            else:
                written.extend([keyword + " " + value[0]] + value[1:])
        result.append("\n".join(written))
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n\n".join(result) + "\n")


if __name__ == "__main__":
    main()
