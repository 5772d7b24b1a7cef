#pragma once
// Copying pages between documents with everything a page carries.
//
// This is the one way pages enter a document. A raw copy of a page's dictionary loses two
// things:
// a link to a page that is copied later (qpdf replaces references to pages it has not
// copied yet by null) and form fields (widgets arrive without their fields, so the target's
// form does not know them). copy_pages adds both: every selected page exists in the target
// before any annotation is copied, and every copy gets annotations and fields of its own,
// fields whose names clash with fields already in the target being renamed.
//
// Same rules as document.h: folvio::Error on failure, one thread per Document.

#include "core/qpdf/document.h"

#include <QList>

namespace folvio::qpdf {

// Appends pages of source (zero-based indices, any order, repetitions allowed) at the end
// of target. Links between copied pages lead to the copies (to the first copy of a page
// that is copied more than once); links to pages that are not copied lead nowhere. The
// source's objects are changed in memory while the pages are copied and restored before
// this returns, also when it throws. Throws for an index outside the source's pages.
void copy_pages(Document& target, const Document& source, const QList<int>& indices);

}  // namespace folvio::qpdf
