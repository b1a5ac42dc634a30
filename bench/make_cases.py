#!/usr/bin/env python3
"""Write the hand-made inputs that bench/compare runs through two builds.

Each case is a folder holding `input` (the file to translate) and, when the
case needs one, `kirolane.cfg`.  The inputs aim at the corners of the line
handling: continuation lines, quotes, blank and skipped lines, unknown and
lower-case IDs, lines of 98, 99, 100, 101, 254 and 255 characters, zero
bytes, stray carriage returns, Ctrl-Z, the reference cap, a field that grows
too large, and configuration files with unusual separators.

Usage: make_cases.py DIR
"""

import os
import sys


def tag(tid, text):
    return "%-3s - %s" % (tid, text)


def crlf(lines):
    return "".join(l + "\r\n" for l in lines).encode("latin-1")


def lf(lines):
    return "".join(l + "\n" for l in lines).encode("latin-1")


def ref_lines(n):
    return [
        tag("UI", "9%07d" % n),
        tag("AU", "Smith J"),
        tag("AU", "O'Brien K"),
        tag("TI", 'A "quoted" title, with commas'),
        "      that runs on",
        tag("AB", "x" * 70),
        "      " + "y" * 70,
        tag("MH", "Humans"),
        tag("MH", "Adult"),
        tag("PT", "JOURNAL ARTICLE"),
        tag("SO", "J Test 1990;1:1-2"),
        "",
    ]


def cases():
    c = {}

    mixed = []
    mixed += [tag("AU", "Before Any Ref"), "      lost continuation"]
    mixed += ref_lines(1)
    mixed += [
        tag("UI", "00000002"),
        tag("UI", "00000002b"),          # second record-start line: same ref
        "",
        tag("au", "lower case id"),      # unrecognised
        "      continuation of unknown",
        tag("DA", "870716"),
        tag("AU", "First A"),
        "",
        "      after blank line",        # still joins AU
        "no prefix at all here",
        "      after a skipped line",
        "     five blanks: lost",
        "         nine blanks keep three",
        "      ",                        # six blanks: empty continuation
        "       ",                       # seven blanks
        "TI    blank in column five",
        "A B - one-letter id",
        "ABC - three-letter id",
        "AU\t- tab in column three",
        "AU -- dash in column four",
        "AU  -x no blank in column six",
        "1U  - digit",
        tag("MH", ""),                   # empty text
        tag("MH", "Second"),
        tag("MH", ""),
        tag("LA", "Eng"),
        tag("AB", "t" * 91),              # 98 characters with the line feed
        "AD  - " + "b" * 94,              # 101 characters with the line feed
        "XX  - " + "c" * 247,             # 254 characters
        tag("SO", 'quote at end"'),
        tag("CM", '""'),
        tag("RF", "ref, with, commas"),
        " UI - continuation looking like UI",
        tag("UI", "00000003"),
        tag("TI", "third"),
        tag("PT", "A"),
        tag("PT", "B"),
        tag("PT", "C"),
    ]
    c["mixed_crlf"] = {"input": crlf(mixed)}
    c["mixed_lf"] = {"input": lf(mixed)}
    c["mixed_no_final_lf"] = {"input": crlf(mixed)[:-2]}

    # Stray carriage returns inside lines, runs of them, CR alone.
    cr = crlf(ref_lines(1)).replace(b"Smith", b"Sm\r\r\rith")
    cr += b"\r" * 200000 + crlf(ref_lines(2)) + b"\r\r\r"
    c["carriage_returns"] = {"input": cr}

    # A zero byte inside a line cuts the line there; at its start it stops the run.
    z = crlf(ref_lines(1)).replace(b"Smith J", b"Smi\0th J")
    c["zero_inside"] = {"input": z + crlf(ref_lines(2))}
    c["zero_first"] = {"input": crlf(ref_lines(1)) + b"\0AU  - x\r\n" + crlf(ref_lines(2))}

    c["ctrl_z"] = {"input": crlf(ref_lines(1)) + b"AU  - cut\x1a here\r\n" + crlf(ref_lines(2))}
    c["empty"] = {"input": b""}
    c["only_ctrl_z"] = {"input": b"\x1a" + crlf(ref_lines(1))}
    c["no_ref"] = {"input": crlf([tag("AU", "A"), tag("XX", "unknown"), tag("TI", "T")])}
    c["blank_lines_only"] = {"input": b"\r\n" * 1000}

    # Lines of 99 and 100 characters (line feed included) end the run, status 20.
    c["len99"] = {"input": crlf(ref_lines(1) + [tag("AB", "u" * 92)] + ref_lines(2))}
    c["len100"] = {"input": crlf(ref_lines(1) + [tag("AB", "u" * 93)] + ref_lines(2))}
    c["len99_cont"] = {"input": crlf(ref_lines(1) + ["      " + "v" * 92])}
    c["len98_untagged"] = {"input": crlf(ref_lines(1) + ["XX  - " + "w" * 91] + ref_lines(2))}
    c["len99_untagged"] = {"input": crlf(ref_lines(1) + ["XX  - " + "w" * 92] + ref_lines(2))}
    # 254 characters read is skipped; 255 is an odd line that stops the run.
    c["len255"] = {"input": crlf(ref_lines(1) + ["AB  - " + "z" * 248] + ref_lines(2))}
    c["len254"] = {"input": crlf(ref_lines(1) + ["AB  - " + "z" * 247] + ref_lines(2))}
    c["huge_line"] = {"input": crlf(ref_lines(1)) + b"q" * 300000 + b"\r\n" + crlf(ref_lines(2))}

    # A field that outgrows 9998 characters: status 30 after the first reference.
    big = ref_lines(1) + [tag("UI", "2"), tag("AB", "s" * 80)]
    big += ["      " + "s" * 80] * 130
    c["field_too_big"] = {"input": crlf(big)}
    fit = ref_lines(1) + [tag("UI", "2"), tag("AB", "s" * 80)]
    fit += ["      " + "s" * 80] * 121
    c["field_nearly_too_big"] = {"input": crlf(fit + ref_lines(3))}
    # 80 + 121 * 81 = 9881 characters, then 91 and 25 more with their separators:
    # 9999, the largest value; one more empty continuation line asks for 10000 bytes.
    edge = fit + ["      " + "e" * 91, "      " + "f" * 25]
    c["field_largest"] = {"input": crlf(edge + ref_lines(3))}
    c["field_one_past"] = {"input": crlf(edge + ["      "] + ref_lines(3))}

    # The reference cap: the loop stops at the 32766th reference.
    capped = []
    for n in range(32770):
        capped += [tag("UI", str(n)), tag("TI", "t%d" % n)]
    c["ref_cap"] = {"input": lf(capped)}

    # Configuration files: another record-start ID, separators with a line feed,
    # a comma and a quote run, more than 24 fields, a record-start ID not in the table.
    cfg_lf = b"AU\r\nUI\r\nAU \"\r\nTI \",\"\r\nMH \"\"; \r\n\r\nAB\r\nSO\r\n"
    c["cfg_line_feed_sep"] = {"input": c["mixed_crlf"]["input"], "kirolane.cfg": cfg_lf}
    many = "UI\n" + "".join("F%c\n" % chr(65 + i) for i in range(26)) + "UI\nAU \"|\"\n"
    c["cfg_many_fields"] = {"input": c["mixed_crlf"]["input"], "kirolane.cfg": many.encode()}
    c["cfg_refid_not_field"] = {"input": c["mixed_crlf"]["input"],
                                "kirolane.cfg": b"UI\nAU\nTI\n"}
    c["cfg_id_lengths"] = {"input": c["mixed_crlf"]["input"],
                           "kirolane.cfg": b"UI\nA\nABC\nABCD\nAB\nau\nUI\nUI\nAU\n"}
    c["cfg_only_refid"] = {"input": c["mixed_crlf"]["input"], "kirolane.cfg": b"UI\n"}
    c["cfg_empty_refid"] = {"input": crlf(["", "AU  - x"] + ref_lines(1)),
                            "kirolane.cfg": b"\nAU\nUI\n"}
    return c


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.stderr.write("usage: make_cases.py DIR\n"
                         "writes one folder of hand-made inputs per case into DIR\n")
        return 2
    root = sys.argv[1]
    for name, files in cases().items():
        d = os.path.join(root, name)
        os.makedirs(d, exist_ok=True)
        for fname, data in files.items():
            with open(os.path.join(d, fname), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
