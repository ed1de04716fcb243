#!/usr/bin/env python3
"""Writes resources/settings.xml, the built-in default settings file.

Not run by the build: the generated file is committed. The layout is the one the settings writer
produces: the declaration, CR LF, then the whole document without whitespace between elements.
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "settings.xml")

# The options dialog's file-type list: extension, image index, description.
FILE_TYPES = [
    ("css", 116, "Cascading Style Sheet Document"),
    ("ini", 117, "Configuration Settings"),
    ("js", 118, "JScript Script File"),
    ("txt", 83, "Text Document"),
]


def list_view_dump(items):
    """The file-type list as the settings file stores it: "LVF", counts and texts, little-endian."""
    data = bytearray(b"LVF")
    data += struct.pack("<H", len(items))
    for caption, image, description in items:
        data += struct.pack("<Hi", 1, image)
        for text in (caption, description):
            raw = text.encode("ascii")
            data += struct.pack("<H", len(raw)) + raw
    return data.hex().upper()


def columns(name, widths, prefix=None):
    prefix = prefix or name[:-1]  # main_lv_columns -> main_lv_column0, ...
    return (name, [("%s%d" % (prefix, i), w) for i, w in enumerate(widths)])


SECTIONS = [
    ("main", [
        ("main_form_height", 465),
        ("main_form_width", 557),
        ("main_lv_height", 151),
        ("main_lv_width", 549),
        columns("main_lv_columns", [161, 160, 67, 144]),
    ]),
    ("intlang", [("lang_file_name", "English")]),
    ("tune", [
        ("tray_icon", 0), ("task_bar", 1), ("autostart", 0), ("noclose", 0), ("start_minimized", 0),
        ("show_hint", 1), ("top_box", 1), ("top_box_layout", 1), ("top_box_bk_color", 33023),
        ("f_w", 400), ("f_i", 1), ("f_u", 0), ("f_so", 0), ("f_n", "Trebuchet MS"), ("f_he", -13),
        ("text_color", -2147483640), ("speaker_notify", 0), ("selected_wav", 0), ("use_def_proxy", 0),
        ("def_ftp_ip", "127.0.0.1"), ("def_ftp_port", 3180),
        ("def_gopher_ip", "127.0.0.1"), ("def_gopher_port", 3180),
        ("def_http_ip", "127.0.0.1"), ("def_http_port", 3180),
        ("def_https_ip", "127.0.0.1"), ("def_https_port", 3180),
        ("def_socks_ip", "127.0.0.1"), ("def_socks_port", 3180),
        ("def_proxy_empty", 0),
        columns("tune_lv_columns", [80, 250]),
        ("tune_ext_list", ("cdata", list_view_dump(FILE_TYPES))),
    ]),
    ("addedit", [
        ("add_edit_height", 630),
        ("add_edit_width", 620),
        ("add_edit_panel_height", 473),
        ("add_edit_panel_width", 470),
        columns("add_edit_lv_columns", [54, 78, 148, 184]),
    ]),
    ("file_editor", [("file_editor_form_height", 938), ("file_editor_form_width", 1244)]),
    ("ftp_explorer", [
        ("ftp_explorer_form_height", 899),
        ("ftp_explorer_form_width", 1169),
        ("ftp_explorer_lv_height", 510),
        ("ftp_explorer_lv_width", 589),
        ("ftp_explorer_local_panel_width", 561),
        ("ftp_explorer_local_tree_width", 188),
        # The root of the file system stands where the Windows program starts on drive D:.
        ("ftp_explorer_tree_path", "/"),
        ("ftp_explorer_view_style", 0),
        columns("ftp_explorer_lv_columns", [215, 47, 75, 111, 70]),
        columns("ftp_explorer_explorer_columns", [160, 49, 53, 118, 60, 180, 120, 80, 150],
                prefix="ftp_explorer_explorer_columns"),
    ]),
    ("importexport", [
        ("importexport_form_height", 449),
        ("importexport_form_width", 450),
        ("importexport_form_col0_width", 188),
        ("importexport_form_col1_width", 155),
        ("importexport_form_col2_width", 69),
    ]),
]


def element(name, value):
    if isinstance(value, list):
        return "<%s>%s</%s>" % (name, "".join(element(n, v) for n, v in value), name)
    if isinstance(value, tuple):
        return "<%s><![CDATA[%s]]></%s>" % (name, value[1], name)
    return "<%s>%s</%s>" % (name, value, name)


def main():
    body = "".join(element(name, items) for name, items in SECTIONS)
    text = '<?xml version="1.0"?>\r\n<settings>' + body + "</settings>"
    with open(OUT, "wb") as f:
        f.write(text.encode("ascii"))


if __name__ == "__main__":
    main()
