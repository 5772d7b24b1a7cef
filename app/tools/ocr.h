#pragma once
// The OCR page: recognises the text of a scanned PDF with Tesseract and writes a searchable
// PDF or a text file beside it. The recognition runs off the GUI thread, behind a
// window-modal progress dialog whose Cancel stops the running Tesseract processes. GUI
// thread only.

#include "app/base.h"

#include <QStringList>

class QComboBox;

namespace folvio {

class OcrPage : public BasePage {
    Q_OBJECT
public:
    explicit OcrPage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void _load_input(const QString& path) override;
    void _run() override;

    // Rebuilds the language list from Tesseract's installed codes.
    void _update_lang_combo(const QStringList& installed);

    // The Tesseract codes behind the language list's items, index for index.
    const QStringList& lang_codes() const { return _lang_codes; }
    // The places looked at when "tesseract" is not on the search path (the platform's by
    // default).
    void set_tesseract_candidates(const QStringList& candidates) { _tesseract_candidates = candidates; }

private:
    // The output path's extension follows the format (0: ".pdf", 1: ".txt").
    void _on_fmt_change(int index);
    // Prepares Tesseract and refreshes the language list; false (after the not-found box)
    // when Tesseract cannot run.
    bool _ensure_tesseract();

    QComboBox* cmb_lang = nullptr;  // object name "cmb_lang"
    QComboBox* cmb_fmt = nullptr;   // object name "cmb_fmt"
    QStringList _lang_codes;
    QStringList _tesseract_candidates;
    QString _tesseract;  // the program of the last preparation
    bool _running = false;
};

}  // namespace folvio
