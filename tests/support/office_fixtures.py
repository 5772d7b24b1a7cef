#!/usr/bin/env python3
"""Writes small office and e-book files for the import tests into the folder given.

DOCX and XLSX are written with python-docx and openpyxl; PPTX and EPUB are written as
plain ZIP packages with the least XML those formats need, so that no reader under test
takes part in making them.
"""
import datetime
import posixpath
import struct
import sys
import zipfile
import zlib
from pathlib import Path

import docx
import openpyxl

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
LONG = " ".join(f"word{i:03d}" for i in range(60))  # about 480 characters


def png(width=40, height=20):
    """A PNG of red on its left half and blue on its right."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"".join(b"\xd0\x20\x20" if x < width // 2 else b"\x20\x40\xd0" for x in range(width))
                    for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_docx():
    d = docx.Document()
    d.add_heading("Report Title", level=1)
    d.add_paragraph("First paragraph before the table.")
    table = d.add_table(rows=2, cols=2)
    table.cell(0, 0).text = "A1"
    table.cell(0, 1).text = "B1"
    table.cell(1, 0).text = "A2"
    table.cell(1, 1).text = "B2"
    p = d.add_paragraph("Second paragraph with a ")
    p.add_run("bold").bold = True
    p.add_run(" word.")
    d.add_heading("Section", level=2)
    d.add_paragraph(LONG)
    d.save(out / "report.docx")

    # A table whose cell holds a table, whose cell holds another.
    n = docx.Document()
    n.add_paragraph("Before the table.")
    outer = n.add_table(rows=2, cols=2)
    outer.cell(0, 0).text = "Outer A"
    outer.cell(0, 1).text = "Outer B"
    inner = outer.cell(0, 1).add_table(rows=2, cols=2)
    for i, cell in enumerate(c for row in inner.rows for c in row.cells):
        cell.text = f"Inner {i + 1}"
    deepest = inner.cell(1, 1).add_table(rows=1, cols=1)
    deepest.cell(0, 0).text = "Deepest"
    outer.cell(1, 0).text = "Outer C"
    outer.cell(1, 1).text = "Outer D"
    n.add_paragraph("After the table.")
    n.save(out / "nested.docx")

    # Pictures in the flow: one 2 inches wide, one wider than the page.
    (out / "figure.png").write_bytes(png())
    f = docx.Document()
    f.add_paragraph("Above the figure.")
    f.add_picture(str(out / "figure.png"), width=docx.shared.Inches(2))
    f.add_paragraph("Below the figure.")
    f.add_picture(str(out / "figure.png"), width=docx.shared.Inches(10))
    f.add_paragraph("End.")
    f.save(out / "figures.docx")


def make_xlsx():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Numbers"
    ws.append(["Name", "Count", "Ratio", "Whole", "When", "Flag"])
    ws.append(["alpha", 42, 0.25, 3.0, datetime.datetime(2024, 1, 5), True])
    ws.append([])
    ws.append(["gamma", -7, 1e-05, 12345678901234567890.0, datetime.datetime(2024, 2, 29, 13, 45, 30), False])
    ws["G1"] = "=B2*2"  # a formula without a cached value
    second = wb.create_sheet("Notes")
    second["A1"] = "only"
    second["B2"] = LONG
    wb.create_sheet("Empty")
    wb.save(out / "book.xlsx")

    far = openpyxl.Workbook()
    far.active["A1"] = "near"
    far.active["XFD1048576"] = "far"  # the used range spans the whole sheet
    far.save(out / "far.xlsx")


def make_pptx():
    ns = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
          'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
          'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')

    def shape(paragraphs):
        ps = "".join(paragraphs)
        return (f'<p:sp><p:nvSpPr><p:cNvPr id="2" name="t"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>'
                f'<p:txBody><a:bodyPr/><a:lstStyle/>{ps}</p:txBody></p:sp>')

    def para(text, sz=None, b=None, more=""):
        attrs = (f' sz="{sz}"' if sz else "") + (f' b="{b}"' if b is not None else "")
        return f'<a:p><a:r><a:rPr lang="en-US"{attrs}/><a:t>{text}</a:t></a:r>{more}</a:p>'

    slides = [
        shape([para("Big Title", sz=4800, b=1), para("Small text", sz=1200),
               para("   "), para("Joined", more='<a:r><a:rPr b="1"/><a:t> run</a:t></a:r>')])
        + '<p:pic><p:nvPicPr><p:cNvPr id="3" name="pic"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr></p:pic>'
        + shape([para("Second shape"), para("Large after small", sz=3200)]),
        # 40 paragraphs of 20 points: they cannot all fit on a 540-point slide.
        shape([para(f"Row {i:02d}", sz=2000) for i in range(40)]) + shape([para("Later shape", sz=1000)]),
        "",  # a slide without text
    ]
    write_deck("deck.pptx", slides)

    # A slide with text, a picture 144 × 72 points, and text below it.
    picture = ('<p:pic><p:nvPicPr><p:cNvPr id="4" name="figure"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>'
               '<p:blipFill><a:blip r:embed="rIdImg"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>'
               '<p:spPr><a:xfrm><a:off x="914400" y="914400"/><a:ext cx="1828800" cy="914400"/></a:xfrm>'
               '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>')
    write_deck("pictures.pptx", [shape([para("Above the picture")]) + picture + picture + shape([para("Below the picture")])],
               {0: ("rIdImg", "../media/figure.png", png())})


def write_deck(name, slides, images=None):
    ns = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
          'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
          'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
    images = images or {}
    with zipfile.ZipFile(out / name, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="xml" ContentType="application/xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/></Relationships>')
        ids = "".join(f'<p:sldId id="{256 + i}" r:id="rId{i + 1}"/>' for i in range(len(slides)))
        z.writestr("ppt/presentation.xml",
                   f'<?xml version="1.0"?><p:presentation {ns}><p:sldIdLst>{ids}</p:sldIdLst>'
                   '<p:sldSz cx="9144000" cy="6858000"/></p:presentation>')
        rels = "".join(f'<Relationship Id="rId{i + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide{i + 1}.xml"/>'
                       for i in range(len(slides)))
        z.writestr("ppt/_rels/presentation.xml.rels",
                   f'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}</Relationships>')
        for i, body in enumerate(slides):
            if i in images:
                rid, target, data = images[i]
                z.writestr(f"ppt/slides/_rels/slide{i + 1}.xml.rels",
                           '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                           f'<Relationship Id="{rid}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="{target}"/></Relationships>')
                z.writestr(posixpath.normpath(posixpath.join("ppt/slides", target)), data)
            z.writestr(f"ppt/slides/slide{i + 1}.xml",
                       f'<?xml version="1.0"?><p:sld {ns}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/>'
                       f'<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{body}</p:spTree></p:cSld></p:sld>')


def make_epub():
    def page(body):
        return ('<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml">'
                f'<head><title>t</title></head><body>{body}</body></html>')

    with zipfile.ZipFile(out / "book.epub", "w") as z:
        z.writestr("mimetype", "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
                   '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>')
        # The manifest lists chapter two first; the spine reads chapter one first.
        z.writestr("OEBPS/content.opf",
                   '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">'
                   '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">x</dc:identifier>'
                   '<dc:title>Book</dc:title><dc:language>en</dc:language></metadata><manifest>'
                   '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>'
                   '<item id="c2" href="text/ch2.xhtml" media-type="application/xhtml+xml"/>'
                   '<item id="empty" href="text/empty.xhtml" media-type="application/xhtml+xml"/>'
                   '<item id="c1" href="text/ch1.xhtml" media-type="application/xhtml+xml"/>'
                   '<item id="css" href="style.css" media-type="text/css"/>'
                   '</manifest><spine><itemref idref="c1"/><itemref idref="c2"/></spine></package>')
        z.writestr("OEBPS/nav.xhtml", page('<nav><ol><li>Navigation entry</li></ol></nav>'))
        z.writestr("OEBPS/text/ch1.xhtml", page('<h1>Chapter One</h1><p>Once <em>upon</em> a time.</p>'))
        z.writestr("OEBPS/text/ch2.xhtml", page(f'<h1>Chapter Two</h1><p>{LONG}</p>'))
        z.writestr("OEBPS/text/empty.xhtml", page('<div>no listed elements</div>'))
        z.writestr("OEBPS/style.css", "p { margin: 0 }")


make_docx()
make_xlsx()
make_pptx()
make_epub()
