#!/usr/bin/python3
"""Reads a conversion output with readers that are not the program's own and prints what
it found as JSON on standard output: python-docx for DOCX, openpyxl for XLSX, zipfile with
an XML parser for PPTX and EPUB, html.parser for HTML.

    read_outputs.py docx|xlsx|pptx|epub|html FILE
"""

import json
import posixpath
import re
import struct
import sys
import zipfile
import xml.etree.ElementTree as ET
from html.parser import HTMLParser


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    return list(struct.unpack(">II", data[16:24]))


def read_docx(path):
    import docx

    document = docx.Document(path)
    paragraphs = []
    for p in document.paragraphs:
        runs = []
        for r in p.runs:
            color = None
            if r.font.color is not None and r.font.color.type is not None and r.font.color.rgb is not None:
                color = str(r.font.color.rgb)
            runs.append({
                "text": r.text,
                "bold": r.bold,
                "italic": r.italic,
                "size": r.font.size.pt if r.font.size is not None else None,
                "color": color,
            })
        paragraphs.append({"style": p.style.name, "text": p.text, "runs": runs})
    shapes = []
    for s in document.inline_shapes:
        blip = s._inline.graphic.graphicData.pic.blipFill.blip
        image = document.part.related_parts[blip.embed].partname.lstrip("/")
        shapes.append({"width": s.width, "height": s.height, "image": image})
    return {"paragraphs": paragraphs, "pictures": shapes}


def read_xlsx(path):
    import openpyxl

    book = openpyxl.load_workbook(path)
    sheets = {}
    widths = {}
    wrapped = {}
    for sheet in book.worksheets:
        rows = []
        for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row):
            rows.append([c.value for c in row])
        sheets[sheet.title] = rows
        widths[sheet.title] = {k: d.width for k, d in sheet.column_dimensions.items() if d.customWidth}
        wrapped[sheet.title] = [c.coordinate for row in sheet.iter_rows() for c in row if c.alignment.wrap_text]
    return {"sheets": book.sheetnames, "cells": sheets, "widths": widths, "wrapped": wrapped}


P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PR = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def rels(z, part):
    folder, name = posixpath.split(part)
    root = ET.fromstring(z.read(posixpath.join(folder, "_rels", name + ".rels")))
    return {r.get("Id"): posixpath.normpath(posixpath.join(folder, r.get("Target"))) for r in root.iter(PR + "Relationship")}


def read_pptx(path):
    z = zipfile.ZipFile(path)
    ET.fromstring(z.read("[Content_Types].xml"))
    presentation = ET.fromstring(z.read("ppt/presentation.xml"))
    size = presentation.find(P + "sldSz")
    pres_rels = rels(z, "ppt/presentation.xml")
    slides = []
    for sid in presentation.find(P + "sldIdLst"):
        part = pres_rels[sid.get(R + "id")]
        slide = ET.fromstring(z.read(part))
        slide_rels = rels(z, part)
        pictures = []
        for pic in slide.iter(P + "pic"):
            ext = pic.find(P + "spPr/" + A + "xfrm/" + A + "ext")
            off = pic.find(P + "spPr/" + A + "xfrm/" + A + "off")
            blip = pic.find(P + "blipFill/" + A + "blip")
            image = z.read(slide_rels[blip.get(R + "embed")])
            pictures.append({
                "x": int(off.get("x")), "y": int(off.get("y")),
                "cx": int(ext.get("cx")), "cy": int(ext.get("cy")),
                "pixels": png_size(image),
            })
        slides.append({"part": part, "pictures": pictures})
    return {"width": int(size.get("cx")), "height": int(size.get("cy")), "slides": slides}


OPF = "{http://www.idpf.org/2007/opf}"
XHTML = "{http://www.w3.org/1999/xhtml}"
NCX = "{http://www.daisy.org/z3986/2005/ncx/}"


def text_of(element):
    return "".join(element.itertext())


def read_epub(path):
    z = zipfile.ZipFile(path)
    first = z.infolist()[0]
    container = ET.fromstring(z.read("META-INF/container.xml"))
    opf_path = container.find(".//{urn:oasis:names:tc:opendocument:xmlns:container}rootfile").get("full-path")
    base = posixpath.dirname(opf_path)
    opf = ET.fromstring(z.read(opf_path))
    items = {i.get("id"): i for i in opf.find(OPF + "manifest")}
    order = []
    for ref in opf.find(OPF + "spine"):
        item = items[ref.get("idref")]
        order.append({"href": item.get("href"), "nav": "nav" in (item.get("properties") or "").split()})
    chapters = []
    for entry in order:
        if entry["nav"]:
            continue
        doc = ET.fromstring(z.read(posixpath.join(base, entry["href"])))
        body = doc.find(XHTML + "body")
        chapters.append({
            "href": entry["href"],
            "title": text_of(doc.find(XHTML + "head/" + XHTML + "title")),
            "heading": text_of(body.find(XHTML + "h2")),
            "paragraphs": [text_of(p) for p in body.iter(XHTML + "p")],
        })
    toc = []
    ncx_item = next(i for i in items.values() if i.get("media-type") == "application/x-dtbncx+xml")
    ncx = ET.fromstring(z.read(posixpath.join(base, ncx_item.get("href"))))
    for point in ncx.iter(NCX + "navPoint"):
        toc.append({"label": text_of(point.find(NCX + "navLabel")).strip(), "src": point.find(NCX + "content").get("src")})
    return {
        "first_member": first.filename,
        "first_stored": first.compress_type == zipfile.ZIP_STORED,
        "mimetype": z.read("mimetype").decode(),
        "title": text_of(opf.find(".//{http://purl.org/dc/elements/1.1/}title")),
        "identifier": text_of(opf.find(".//{http://purl.org/dc/elements/1.1/}identifier")),
        "spine": order,
        "chapters": chapters,
        "toc": toc,
    }


class Elements(HTMLParser):
    """The elements inside each div.page: (tag, text), with nested inline tags listed."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.pages = []
        self.stack = []
        self.title = ""
        self.in_title = False

    def handle_starttag(self, tag, attrs):
        if tag == "title":
            self.in_title = True
        if tag == "div" and ("class", "page") in attrs:
            self.pages.append([])
        elif self.pages and tag in ("h1", "h2", "h3", "p"):
            self.stack.append({"tag": tag, "text": "", "inline": []})
        elif self.stack and tag in ("strong", "em"):
            self.stack[-1]["inline"].append(tag)

    def handle_endtag(self, tag):
        if tag == "title":
            self.in_title = False
        if self.stack and tag == self.stack[-1]["tag"]:
            self.pages[-1].append(self.stack.pop())

    def handle_data(self, data):
        if self.in_title:
            self.title += data
        if self.stack:
            self.stack[-1]["text"] += data


def read_html(path):
    with open(path, encoding="utf-8") as f:
        parser = Elements()
        parser.feed(f.read())
    return {"title": parser.title, "pages": parser.pages}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    readers = {"docx": read_docx, "xlsx": read_xlsx, "pptx": read_pptx, "epub": read_epub, "html": read_html}
    json.dump(readers[kind](path), sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
