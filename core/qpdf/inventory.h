#pragma once
// What a document holds that a rewrite of it must keep: its pages with their rotation
// (inherited from the page tree too), media and crop boxes and annotations (links, notes,
// widgets …), its page labels, its outline, and its form fields with their values.
//
// A pass that rewrites a whole file (the compression passes) compares the inventory of its
// result with that of its input, and a result that lost anything is not used. Same rules as
// document.h: folvio::Error on failure, one thread per Document.

#include "core/qpdf/document.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace folvio::qpdf {

struct PageInventory {
    int rotation = 0;         // 0, 90, 180 or 270
    QString media_size;       // "w x h", rounded to whole points
    QString crop_size;        // the visible size, "w x h", rounded to whole points
    QStringList annotations;  // subtypes in /Annots order, pop-ups left out
};

struct Inventory {
    QList<PageInventory> pages;
    QStringList labels;   // one per page when the document has page labels, else empty
    QStringList outline;  // "level/title/page" in document order
    QStringList fields;   // "full name=value", sorted
};

Inventory inventory(const Document& doc);

// An empty string when `after` keeps everything of `before`; otherwise the first thing
// lost, in plain English for logs and tests ("page 3: rotation 90 became 0").
QString inventory_loss(const Inventory& before, const Inventory& after);

}  // namespace folvio::qpdf
