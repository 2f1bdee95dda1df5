#!/usr/bin/env python3
"""Writes constant C++ tables from a UTF-8 TSV of translations.

The first line names the columns: "key", then one language code per column
in the order of `Language`. Each further line is one key with its texts.

    generate_tables.py catalogue TSV OUT HEADER NAMESPACE SYMBOL [--complete]
        SYMBOL + "English": the English entries (a span of CatalogueEntry);
        SYMBOL + "Languages": one LanguageTable per other language, holding
        the entries whose cell is not empty, in the TSV's order.
    generate_tables.py rows TSV OUT HEADER NAMESPACE SYMBOL TYPE
        SYMBOL: an array of TYPE, one per language, each TYPE{{texts}} in
        row order. Every cell must be filled.

--complete makes an empty cell an error.
"""
import sys

LANGUAGES = ["en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"]
ENUM = ["English", "SimplifiedChinese", "TraditionalChinese", "Japanese", "Korean",
        "German", "French", "Spanish", "Portuguese", "Russian"]


def fail(message):
    sys.stderr.write("generate_tables.py: " + message + "\n")
    sys.exit(1)


def literal(text):
    """A C++ string literal of the UTF-8 bytes; octal escapes never run on."""
    out = ['"']
    for byte in text.encode("utf-8"):
        if byte in (0x22, 0x5C):
            out.append("\\" + chr(byte))
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append("\\%03o" % byte)
    out.append('"')
    return "".join(out)


def read_tsv(path, complete):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines or lines[0].split("\t") != ["key"] + LANGUAGES:
        fail(path + ": the first line must be key and the ten language codes")
    rows = []
    seen = set()
    for number, line in enumerate(lines[1:], start=2):
        cells = line.split("\t")
        if len(cells) != 1 + len(LANGUAGES):
            fail("%s:%d: %d cells, expected %d" % (path, number, len(cells), 1 + len(LANGUAGES)))
        key = cells[0]
        if not key or key in seen:
            fail("%s:%d: empty or repeated key %r" % (path, number, key))
        seen.add(key)
        if not cells[1]:
            fail("%s:%d: no English text" % (path, number))
        if complete and not all(cells[1:]):
            fail("%s:%d: a language has no text" % (path, number))
        rows.append(cells)
    return rows


def catalogue(rows, namespace, symbol):
    out = []
    out.append("const std::array<::veltrane::kit::CatalogueEntry, %d> k%sEnglishEntries{{" % (len(rows), symbol))
    for cells in rows:
        out.append("    {%s, %s}," % (literal(cells[0]), literal(cells[1])))
    out.append("}};")
    tables = []
    for column in range(2, 1 + len(LANGUAGES)):
        filled = [cells for cells in rows if cells[column]]
        if not filled:
            continue
        name = "k%s_%s" % (symbol, ENUM[column - 1])
        out.append("const std::array<::veltrane::kit::CatalogueEntry, %d> %s{{" % (len(filled), name))
        for cells in filled:
            out.append("    {%s, %s}," % (literal(cells[0]), literal(cells[column])))
        out.append("}};")
        tables.append((ENUM[column - 1], name))
    out.append("const std::array<::veltrane::kit::LanguageTable, %d> k%sLanguageTables{{" % (len(tables), symbol))
    for enum, name in tables:
        out.append("    {::veltrane::kit::Language::%s, %s}," % (enum, name))
    out.append("}};")
    body = "namespace {\n\n" + "\n".join(out) + "\n\n}  // namespace\n\n"
    body += "const std::span<const ::veltrane::kit::CatalogueEntry> k%sEnglish{k%sEnglishEntries};\n" % (symbol, symbol)
    body += "const std::span<const ::veltrane::kit::LanguageTable> k%sLanguages{k%sLanguageTables};\n" % (symbol, symbol)
    return body


def row_tables(rows, symbol, type_name):
    out = ["const std::array<%s, %d> %s{{" % (type_name, len(LANGUAGES), symbol)]
    for column in range(1, 1 + len(LANGUAGES)):
        out.append("    %s{{" % type_name)
        for cells in rows:
            out.append("        %s," % literal(cells[column]))
        out.append("    }},")
    out.append("}};")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) < 7 or argv[1] not in ("catalogue", "rows"):
        fail(__doc__)
    mode, tsv, output, header, namespace, symbol = argv[1:7]
    rest = argv[7:]
    if mode == "catalogue":
        rows = read_tsv(tsv, "--complete" in rest)
        body = catalogue(rows, namespace, symbol)
    else:
        if not rest:
            fail("rows needs the element type")
        rows = read_tsv(tsv, True)
        body = row_tables(rows, symbol, rest[0])
    text = ("// Written by generate_tables.py from %s; edit the TSV, not this file.\n"
            '#include "%s"\n\n'
            "namespace %s {\n\n%s\n}  // namespace %s\n") % (
                tsv.rsplit("/", 1)[-1], header, namespace, body, namespace)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
