#!/usr/bin/env python3
"""Writes the six built-in language files into resources/ from the tables in this folder.

Not run by the build: the generated files are committed, and the build embeds them as they are.
Run it after changing a text:   python3 resources/tools/make_language_files.py
`--missing LANGUAGE` lists the keys that LANGUAGE's table still lacks a text for.

Each translation holds the oldest English keys of each form element (the lowest key numbers,
older program versions), as many as its count below, plus keys of older versions that English no
longer has (obsolete.py), plus the keys added since (ADDED). The files differ in how they store
non-ASCII characters and in layout.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import english  # noqa: E402
import obsolete  # noqa: E402

OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
VERSION = "2.7.0.25"
FORMS = ["main", "about", "tune", "addedit", "messages", "ftpexplorer", "wizard", "fileeditor", "importexport"]
OBSOLETE = {"tune": obsolete.TUNE, "main": obsolete.MAIN, "addedit": obsolete.ADDEDIT, "wizard": obsolete.WIZARD}

# Per language: number of English keys kept per form (None: the element is absent), and the
# number of obsolete keys per form (the first ones of each obsolete list).
LANGUAGES = {
    "French": dict(module="french", chars="refs", layout="line",
                   kept=dict(main=43, tune=34, addedit=70, ftpexplorer=92, wizard=43),
                   old=dict(tune=9, main=3, addedit=4, wizard=2)),
    "Spanish": dict(module="spanish", chars="utf8", layout="line",
                    kept=dict(addedit=152, wizard=108), old={}),
    "Korean": dict(module="korean", chars="utf8", layout="line",
                   kept=dict(main=33, tune=34, addedit=54, ftpexplorer=92, wizard=33, importexport=None),
                   old=dict(tune=9, main=4, addedit=6, wizard=5)),
    "Deutsch": dict(module="deutsch", chars="mixed", layout="line", version_before="importexport",
                    kept=dict(main=36, tune=34, addedit=80, ftpexplorer=92, wizard=40),
                    old=dict(tune=9, main=15, addedit=37, wizard=25),
                    moved={"S1471": ("ftpexplorer", "addedit")}),
    "Italian": dict(module="italian", chars="refs", layout="indented",
                    kept=dict(main=53, tune=35, addedit=89, ftpexplorer=92, wizard=59),
                    old=dict(tune=9, main=3, addedit=4, wizard=3)),
}
# Keys added after the translations were made (texts of the task editor's and the wizard's checks,
# then names of controls without a label and the keep-alive caption, then the names of the
# picture-only toolbars and the editor's newer checks, then the crash notice and the messages of
# files kept aside, then the edits' questions, failures and their kept-copies window, then the
# server zone's check box, then the detail "Error!" of the editor's, the wizard's and the options'
# refusals, then the task list's refused saves of a file another writer changed): every translation that has the form element holds them, at their place in the English
# order.
ADDED = {
    "main": ["S1833"] + ["S%d" % n for n in range(1880, 1884)] + ["S%d" % n for n in range(1960, 1964)] + ["S1965", "S1966", "S1967"],
    "ftpexplorer": ["S1834", "S1835", "S1853", "S1972", "S1973", "S1974"],
    "tune": ["S%d" % n for n in range(1836, 1840)] + ["S1977"],
    "fileeditor": ["S1970", "S1971"] + ["S%d" % n for n in range(2001, 2037)],
    "addedit": ["S%d" % n for n in range(1801, 1814)] + ["S%d" % n for n in range(1840, 1844)]
    + ["S%d" % n for n in range(1884, 1891)] + ["S1975"],
    "wizard": ["S1314"] + ["S%d" % n for n in range(1821, 1833)] + ["S%d" % n for n in range(1844, 1853)] + ["S1976"],
}
# German: the older half of the windows came from one translator (UTF-8), the rest from another
# (character references).
GERMAN_UTF8_FORMS = {"main", "about", "tune", "addedit", "messages"}


def english_forms():
    return {form: list(items) for form, items in english.ENGLISH}


def key_number(key):
    return int(key[1:])


def plan(language):
    """[(form, [keys in file order])] for a translation, in element order (None for version)."""
    spec = LANGUAGES[language]
    en = english_forms()
    moved = spec.get("moved", {})
    forms = []
    for form in FORMS:
        keys = [k for k, _ in en[form]]
        count = spec["kept"].get(form, len(keys))
        if count is None:
            continue
        candidates = [k for k in keys if not (k in moved and moved[k][0] == form)]
        oldest = set(sorted(candidates, key=key_number)[:count]) | set(ADDED.get(form, []))
        kept = [k for k in keys if k in oldest]
        kept += [k for k, (_, to) in moved.items() if to == form]
        kept += [k for k, _ in OBSOLETE.get(form, [])[: spec["old"].get(form, 0)]]
        forms.append((form, kept))
    version_at = FORMS.index(spec["version_before"]) if "version_before" in spec else None
    if version_at is None:
        forms.append(("version", None))
    else:
        names = [f for f, _ in forms]
        forms.insert(names.index(spec["version_before"]), ("version", None))
    return forms


def escape(text, chars):
    out = []
    for ch in text:
        if ch == "&":
            out.append("&amp;")
        elif ch == "<":
            out.append("&lt;")
        elif ch == ">":
            out.append("&gt;")
        elif ord(ch) > 127 and chars == "refs":
            out.append("&#%d;" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def render(forms, texts, chars, layout):
    """The file's bytes: the declaration, CR LF, then the document in the given layout."""
    parts = []
    nl, tab = ("\r\n", "\t") if layout == "indented" else ("", "")
    parts.append("<forms>" + nl)
    for form, keys in forms:
        if form == "version":
            parts.append("<version>" + nl + tab + "<cver>" + VERSION + "</cver>" + nl + "</version>" + nl)
            continue
        form_chars = chars
        if chars == "mixed":
            form_chars = "utf8" if form in GERMAN_UTF8_FORMS else "refs"
        parts.append("<%s>%s" % (form, nl))
        for key in keys:
            parts.append("%s<%s>%s</%s>%s" % (tab, key, escape(texts[key], form_chars), key, nl))
        parts.append("</%s>%s" % (form, nl))
    parts.append("</forms>\r\n")
    return ('<?xml version="1.0"?>\r\n' + "".join(parts)).encode("utf-8")


def english_plan():
    return [(form, [k for k, _ in items]) for form, items in english.ENGLISH] + [("version", None)]


def load_texts(language):
    """The translation table texts/<name>.txt: one "KEY=text" per line, stored as the file holds it
    (a backslash-n pair stays two characters); lines starting with "#" are comments."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "texts", LANGUAGES[language]["module"] + ".txt")
    texts = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if not line or line.startswith("#"):
                continue
            key, text = line.split("=", 1)
            if key in texts:
                raise SystemExit("%s: %s twice" % (path, key))
            texts[key] = text
    return texts


def needed(language):
    return [(form, k) for form, keys in plan(language) if keys for k in keys]


def main(argv):
    all_english = {k: t for _, items in english.ENGLISH for k, t in items}
    all_english.update({k: t for items in OBSOLETE.values() for k, t in items})
    if len(argv) == 3 and argv[1] == "--missing":
        try:
            texts = load_texts(argv[2])
        except FileNotFoundError:
            texts = {}
        for form, key in needed(argv[2]):
            if key not in texts:
                print("%s\t%s\t%s" % (form, key, all_english[key]))
        return 0
    en_texts = {k: t for _, items in english.ENGLISH for k, t in items}
    files = {"English": render(english_plan(), en_texts, "utf8", "line")}
    for language, spec in LANGUAGES.items():
        texts = load_texts(language)
        want = [k for _, k in needed(language)]
        missing = [k for k in want if k not in texts]
        unused = sorted(set(texts) - set(want))
        if missing or unused:
            print("%s: missing %s, unused %s" % (language, missing, unused), file=sys.stderr)
            return 1
        files[language] = render(plan(language), texts, spec["chars"], spec["layout"])
    for language, data in files.items():
        with open(os.path.join(OUT_DIR, language + ".lng"), "wb") as f:
            f.write(data)
        print("%s.lng: %d bytes" % (language, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
